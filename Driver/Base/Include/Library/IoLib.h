// SPDX-License-Identifier: MIT
// x86 port I/O. 16-bit ports must be 2-aligned and 32-bit ports 4-aligned (checked by assertion).
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
UINT8 IoRead8(UINTN Port);
UINT16 IoRead16(UINTN Port);
UINT32 IoRead32(UINTN Port);
UINT8 IoWrite8(UINTN Port, UINT8 Value);
UINT16 IoWrite16(UINTN Port, UINT16 Value);
UINT32 IoWrite32(UINTN Port, UINT32 Value);
}
