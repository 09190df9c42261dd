// SPDX-License-Identifier: MIT
// A platform hook that routes the primary UART's logical device to 0x3E8 while the build writes
// to 0x3F8: the porting slip the board simulator must show as a silent line.
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

namespace {

void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(0x4E, Index);
  IoWrite8(0x4F, Value);
}

void Route(UINT8 Device, UINT16 Base) {
  WriteRegister(0x07, Device);
  WriteRegister(0x60, static_cast<UINT8>(Base >> 8));
  WriteRegister(0x61, static_cast<UINT8>(Base & 0xFF));
  WriteRegister(0x30, 0x01);
}

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  Route(0x03, 0x3E8);
  Route(0x02, 0x2F8);
  return RETURN_SUCCESS;
}
