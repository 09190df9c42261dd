// SPDX-License-Identifier: MIT
// CHAR16 and ASCII string routines. CHAR16 lengths are limited by the build's maximum, checked
// by assertion; ASCII strings have no maximum.
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
UINTN StrLen(const CHAR16 *String);
// Bytes including the terminator.
UINTN StrSize(const CHAR16 *String);
CHAR16 *StrCpy(CHAR16 *Destination, const CHAR16 *Source);
CHAR16 *StrCat(CHAR16 *Destination, const CHAR16 *Source);
UINTN AsciiStrLen(const CHAR8 *String);
}
