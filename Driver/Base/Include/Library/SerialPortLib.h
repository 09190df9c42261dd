// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
RETURN_STATUS SerialPortInitialize(VOID);
// Start-up slot: initialises the console and returns its status.
RETURN_STATUS DebugOutputInitialize(VOID);
// Returns NumberOfBytes when all were sent; 0 for a null buffer, a flush (count 0) or a stop.
UINTN SerialPortWrite(const UINT8 *Buffer, UINTN NumberOfBytes);
}
