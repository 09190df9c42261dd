// SPDX-License-Identifier: MIT
// A platform hook for a board whose UARTs need no routing (the chipset decodes them where the
// build settings say): nothing to do before the console programs them.
#include <Library/PlatformHookLib.h>

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) { return RETURN_SUCCESS; }
