// SPDX-License-Identifier: MIT
#include <BuildSettings.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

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
  const UINTN Length = StrLen(Source);
  __builtin_memmove(Destination, Source, (Length + 1) * sizeof(CHAR16));
  return Destination;
}

CHAR16 *StrCat(CHAR16 *Destination, const CHAR16 *Source) {
  ASSERT_NOT_NULL(Destination);
  if (Destination == nullptr) {
    return Destination;
  }
  StrCpy(Destination + StrLen(Destination), Source);
  return Destination;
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
