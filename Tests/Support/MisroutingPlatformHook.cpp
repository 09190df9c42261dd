// SPDX-License-Identifier: MIT
// A platform hook that routes the primary UART's logical device to 0x3E8 while the build writes
// to 0x3F8: the porting slip the board simulator must show as a silent line.
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

#include "../../Driver/Library/SuperIoPlatformHookLib/SuperIo.h"

namespace {

constexpr UINT16 WrongSerialABase = 0x3E8;

void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(SuperIo::IndexPort, Index);
  IoWrite8(SuperIo::DataPort, Value);
}

void Route(SuperIo::LogicalDevice Device, UINT16 Base) {
  WriteRegister(SuperIo::LogicalDeviceSelect, Device);
  WriteRegister(SuperIo::IoBaseHigh, SuperIo::High(Base));
  WriteRegister(SuperIo::IoBaseLow, SuperIo::Low(Base));
  WriteRegister(SuperIo::Activate, SuperIo::Active);
}

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  Route(SuperIo::SerialA, WrongSerialABase);
  Route(SuperIo::SerialB, SuperIo::SerialBBase);
  return RETURN_SUCCESS;
}
