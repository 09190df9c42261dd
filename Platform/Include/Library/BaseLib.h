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
// Bounded forms: DestMax counts CHAR16 elements of the destination. When the result would not
// fit, nothing is written and RETURN_BUFFER_TOO_SMALL is returned.
RETURN_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
RETURN_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
UINTN AsciiStrLen(const CHAR8 *String);
}
