// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
// Board step that must run before the serial console touches a UART.
RETURN_STATUS PlatformHookSerialPortInitialize(VOID);
}
