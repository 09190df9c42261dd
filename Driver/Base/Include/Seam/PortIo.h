// SPDX-License-Identifier: MIT
// Seam: raw x86 port I/O. The image executes in/out; the host build reaches the simulated bus.
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
UINT8 SeamPortIn8(UINT16 Port);
UINT16 SeamPortIn16(UINT16 Port);
UINT32 SeamPortIn32(UINT16 Port);
VOID SeamPortOut8(UINT16 Port, UINT8 Value);
VOID SeamPortOut16(UINT16 Port, UINT16 Value);
VOID SeamPortOut32(UINT16 Port, UINT32 Value);
}
