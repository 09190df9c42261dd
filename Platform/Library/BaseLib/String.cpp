// SPDX-License-Identifier: MIT
#include <BuildSettings.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// Measures, copies and joins NUL-terminated strings. Null arguments are asserted on and then
// handled: measuring gives 0 and copying leaves the destination as it was. Lengths count
// characters without the terminator, so the size and copy code add one before scaling to bytes.
UINTN StrLen(const CHAR16 *String) {
  ASSERT_NOT_NULL(String);
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (String[Length] != u'\0') {
    ++Length;
    // Reported once; the string is still measured to its terminator.
    if (Length == BuildSettings::MaximumUnicodeStringLength) {
      ASSERT(Length < BuildSettings::MaximumUnicodeStringLength);
    }
  }
  return Length;
}

UINTN StrSize(const CHAR16 *String) { return (StrLen(String) + 1) * sizeof(CHAR16); }

CHAR16 *StrCpy(CHAR16 *Destination, const CHAR16 *Source) {
  ASSERT_NOT_NULL(Destination);
  ASSERT_NOT_NULL(Source);
  if (Destination == nullptr || Source == nullptr) {
    return Destination;
  }
  // Measured before any byte moves, so overlapping strings copy intact; "ab" moves (2 + 1) * 2 = 6
  // bytes.
  const UINTN Length = StrLen(Source);
  __builtin_memmove(Destination, Source, (Length + 1) * sizeof(CHAR16));
  return Destination;
}

CHAR16 *StrCat(CHAR16 *Destination, const CHAR16 *Source) {
  ASSERT_NOT_NULL(Destination);
  if (Destination == nullptr) {
    return Destination;
  }
  // The copy starts on Destination's old NUL and overwrites it.
  StrCpy(Destination + StrLen(Destination), Source);
  return Destination;
}

RETURN_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return RETURN_INVALID_PARAMETER;
  }
  const UINTN Length = StrLen(Source);
  if (Length >= DestMax) {
    return RETURN_BUFFER_TOO_SMALL;
  }
  __builtin_memmove(Destination, Source, (Length + 1) * sizeof(CHAR16));
  return RETURN_SUCCESS;
}

RETURN_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return RETURN_INVALID_PARAMETER;
  }
  UINTN Used = 0;
  while (Used < DestMax && Destination[Used] != u'\0') {
    ++Used;
  }
  if (Used == DestMax) {
    return RETURN_INVALID_PARAMETER;  // the destination holds no terminated string
  }
  return StrCpyS(Destination + Used, DestMax - Used, Source);
}

UINTN AsciiStrLen(const CHAR8 *String) {
  ASSERT_NOT_NULL(String);
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (String[Length] != '\0') {
    ++Length;
  }
  return Length;
}
