// SPDX-License-Identifier: MIT
// The firmware's console writes to both UARTs; detaching it from every serial-I/O handle leaves
// the lines to the driver.
#pragma once

#include <Uefi/UefiBaseTypes.h>

// The number of serial-I/O handles disconnected.
UINTN DisconnectSerialConsoles();
