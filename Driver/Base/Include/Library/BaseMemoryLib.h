// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
// Compares as two 64-bit halves; either GUID may be unaligned.
BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2);
}
