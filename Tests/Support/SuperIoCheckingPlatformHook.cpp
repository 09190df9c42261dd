// SPDX-License-Identifier: MIT
// A platform hook that checks the Super I/O before routing through it, as a careful port does:
// when nothing answers at 0x4E/0x4F (the activate register reads all ones) it returns
// RETURN_DEVICE_ERROR; otherwise it routes both serial devices as the default hook does.
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

namespace {

constexpr UINT16 IndexPort = 0x4E;
constexpr UINT16 DataPort = 0x4F;
constexpr UINT8 Floating = 0xFF;  // what a read of a port nothing decodes gives

void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(IndexPort, Index);
  IoWrite8(DataPort, Value);
}

UINT8 ProbeActivate(UINT8 Device) {
  WriteRegister(0x07, Device);
  IoWrite8(IndexPort, 0x30);
  return IoRead8(DataPort);
}

void Route(UINT8 Device, UINT16 Base, UINT8 Interrupt) {
  WriteRegister(0x07, Device);
  WriteRegister(0x60, static_cast<UINT8>(Base >> 8));
  WriteRegister(0x61, static_cast<UINT8>(Base & 0xFF));
  WriteRegister(0x70, Interrupt);
  WriteRegister(0x30, 0x01);
}

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  const UINT8 SerialA = ProbeActivate(0x03);
  const UINT8 SerialB = ProbeActivate(0x02);
  if (SerialA == Floating && SerialB == Floating) {
    return RETURN_DEVICE_ERROR;
  }
  if (SerialA == 0x01 || SerialB == 0x01) {
    return RETURN_SUCCESS;
  }
  Route(0x03, 0x3F8, 0x04);
  Route(0x02, 0x2F8, 0x03);
  return RETURN_SUCCESS;
}
