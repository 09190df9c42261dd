// SPDX-License-Identifier: MIT
#include <Library/BaseMemoryLib.h>

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  return __builtin_memset(Buffer, Value, Length);
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  return __builtin_memmove(Destination, Source, Length);
}

static UINT64 ReadHalf(const EFI_GUID *Guid, UINTN Offset) {
  UINT64 Half;
  __builtin_memcpy(&Half, reinterpret_cast<const UINT8 *>(Guid) + Offset, sizeof(Half));
  return Half;
}

BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2) {
  return ReadHalf(Guid1, 0) == ReadHalf(Guid2, 0) && ReadHalf(Guid1, 8) == ReadHalf(Guid2, 8);
}
