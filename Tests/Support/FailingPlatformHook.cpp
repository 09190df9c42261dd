// SPDX-License-Identifier: MIT
// A platform hook for a test build: the board step reports a failure, with a status the
// console never returns of its own accord, so a test sees it passed on unchanged.
#include <Library/PlatformHookLib.h>

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) { return RETURN_ABORTED; }
