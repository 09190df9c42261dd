// SPDX-License-Identifier: MIT
#include "StatusNames.h"

namespace StatusPacking {

// The image holds the header's table packed at build time: for each status one code byte (its low
// seven bits, and bit 7 for the error bit), then its name and a NUL. No padding, no pointers to
// relocate.
constexpr UINT8 CodeErrorBit = 0x80;
constexpr EFI_STATUS CodeValueMask = 0x7F;

constexpr bool HasCode(EFI_STATUS Status) { return (Status & ~MAX_BIT) <= CodeValueMask; }

constexpr CHAR8 Code(EFI_STATUS Status) {
  return static_cast<CHAR8>((Status & CodeValueMask) | (EFI_ERROR(Status) ? CodeErrorBit : 0));
}

constexpr UINTN Length(const CHAR8 *Text) {
  UINTN Count = 0;
  while (Text[Count] != '\0') {
    ++Count;
  }
  return Count;
}

constexpr UINTN PackedSize() {
  UINTN Size = 0;
  for (const NamedStatus &Entry : StatusNames) {
    Size += 1 + Length(Entry.Name) + 1;
  }
  return Size;
}

struct PackedNames {
  CHAR8 Bytes[PackedSize()];
};

consteval PackedNames Pack() {
  PackedNames Result{};
  UINTN At = 0;
  for (const NamedStatus &Entry : StatusNames) {
    Result.Bytes[At++] = Code(Entry.Status);
    for (const CHAR8 *Name = Entry.Name; *Name != '\0'; ++Name) {
      Result.Bytes[At++] = *Name;
    }
    Result.Bytes[At++] = '\0';
  }
  return Result;
}

consteval UINTN NamesWithACode() {
  UINTN Count = 0;
  for (const NamedStatus &Entry : StatusNames) {
    if (HasCode(Entry.Status)) {
      ++Count;
    }
  }
  return Count;
}
static_assert(NamesWithACode() == sizeof(StatusNames) / sizeof(StatusNames[0]),
              "a named status lies outside what a code byte holds");

constexpr PackedNames Packed = Pack();

}  // namespace StatusPacking
using namespace StatusPacking;

const CHAR8 *StatusName(EFI_STATUS Status) {
  if (!HasCode(Status)) {
    return nullptr;
  }
  const CHAR8 Wanted = Code(Status);
  const CHAR8 *const End = Packed.Bytes + sizeof(Packed.Bytes);
  for (const CHAR8 *Entry = Packed.Bytes; Entry < End;) {
    const CHAR8 *const Name = Entry + 1;
    if (*Entry == Wanted) {
      return Name;
    }
    for (Entry = Name; Entry < End && *Entry != '\0'; ++Entry) {
    }
    ++Entry;
  }
  return nullptr;
}
