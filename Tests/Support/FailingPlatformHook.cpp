// A platform hook for a test build: the board step reports a failure.
#include <Library/PlatformHookLib.h>

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) { return RETURN_DEVICE_ERROR; }
