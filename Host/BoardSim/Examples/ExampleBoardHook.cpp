// SPDX-License-Identifier: MIT
// The platform hook of the board in the board simulator's worked example: its Super I/O decodes
// its configuration ports at 0x2E/0x2F and answers only after a two-byte entry key; COM1 stays at
// 0x3F8, COM2 sits at 0x2E8. Like the default hook it routes both serial devices unless either
// is already active. Built in place of the default hook with JORV_PLATFORM_HOOK.
#include <BuildSettings.h>
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

#include "../../../Driver/Library/SuperIoPlatformHookLib/SuperIoRegisters.h"

namespace {

constexpr UINT16 IndexPort = 0x2E;
constexpr UINT16 DataPort = 0x2F;
constexpr UINT8 EntryKeyFirst = 0x5A;
constexpr UINT8 EntryKeySecond = 0xA5;

using namespace SuperIo;

constexpr UINT16 SerialABase = 0x3F8;
constexpr UINT16 SerialBBase = 0x2E8;

// The console writes where the build settings say; this board decodes the UARTs here only.
static_assert(BuildSettings::SerialRegisterBase == SerialABase,
              "JORV_SERIAL_REGISTER_BASE differs from where this board routes the primary UART");
static_assert(BuildSettings::SerialSecondaryRegisterBase == SerialBBase,
              "JORV_SERIAL_SECONDARY_REGISTER_BASE differs from where this board routes the secondary UART");

void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(IndexPort, Index);
  IoWrite8(DataPort, Value);
}

UINT8 ReadRegister(UINT8 Index) {
  IoWrite8(IndexPort, Index);
  return IoRead8(DataPort);
}

UINT8 ProbeActivate(UINT8 Device) {
  WriteRegister(LogicalDeviceSelect, Device);
  return ReadRegister(Activate);
}

void Route(UINT8 Device, UINT16 Base, UINT8 Interrupt) {
  WriteRegister(LogicalDeviceSelect, Device);
  WriteRegister(IoBaseHigh, static_cast<UINT8>(Base >> 8));
  WriteRegister(IoBaseLow, static_cast<UINT8>(Base & 0xFF));
  WriteRegister(InterruptLine, Interrupt);
  WriteRegister(Activate, Active);
}

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  // Until the key has gone to the index port the part does not answer its configuration ports.
  IoWrite8(IndexPort, EntryKeyFirst);
  IoWrite8(IndexPort, EntryKeySecond);
  const UINT8 SerialAState = ProbeActivate(SerialA);
  const UINT8 SerialBState = ProbeActivate(SerialB);
  if (SerialAState == Active || SerialBState == Active) {
    return RETURN_SUCCESS;
  }
  Route(SerialA, SerialABase, 0x04);
  Route(SerialB, SerialBBase, 0x03);
  return RETURN_SUCCESS;
}
