// SPDX-License-Identifier: MIT
#include "StatusNames.h"

namespace StatusNames {

// The statuses the driver can meet, from the services it calls and from its own start-up.
struct NamedStatus {
  EFI_STATUS Status;
  const CHAR8 *Name;
};

constexpr NamedStatus Names[] = {
    {EFI_SUCCESS, "Success"},
    {EFI_LOAD_ERROR, "Load Error"},
    {EFI_INVALID_PARAMETER, "Invalid Parameter"},
    {EFI_UNSUPPORTED, "Unsupported"},
    {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
    {EFI_NOT_READY, "Not Ready"},
    {EFI_DEVICE_ERROR, "Device Error"},
    {EFI_OUT_OF_RESOURCES, "Out of Resources"},
    {EFI_NOT_FOUND, "Not Found"},
    {EFI_ACCESS_DENIED, "Access Denied"},
    {EFI_TIMEOUT, "Time Out"},
    {EFI_ALREADY_STARTED, "Already Started"},
    {EFI_ABORTED, "Aborted"},
    {EFI_SECURITY_VIOLATION, "Security Violation"},
};

// The image holds the table above packed at build time: for each status one code byte (its low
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
  for (const NamedStatus &Entry : Names) {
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
  for (const NamedStatus &Entry : Names) {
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
  for (const NamedStatus &Entry : Names) {
    if (HasCode(Entry.Status)) {
      ++Count;
    }
  }
  return Count;
}
static_assert(NamesWithACode() == sizeof(Names) / sizeof(Names[0]), "a named status lies outside what a code byte holds");

constexpr PackedNames Packed = Pack();

}  // namespace StatusNames
using namespace StatusNames;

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
