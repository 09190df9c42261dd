// SPDX-License-Identifier: MIT
// The compiler may emit calls to these for block copies and fills; the image has no C library.
#include <Uefi/UefiBaseTypes.h>

extern "C" {

void *memset(void *Destination, int Value, size_t Length) {
  void *Cursor = Destination;
  __asm__ __volatile__("rep stosb" : "+D"(Cursor), "+c"(Length) : "a"(Value) : "memory");
  return Destination;
}

void *memcpy(void *Destination, const void *Source, size_t Length) {
  void *Cursor = Destination;
  __asm__ __volatile__("rep movsb" : "+D"(Cursor), "+S"(Source), "+c"(Length) : : "memory");
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  if (To <= From || To >= From + Length) {
    return memcpy(Destination, Source, Length);
  }
  // Overlapping with the destination above: copy from the end down.
  void *Last = To + Length - 1;
  const void *LastSource = From + Length - 1;
  __asm__ __volatile__("std\n\trep movsb\n\tcld" : "+D"(Last), "+S"(LastSource), "+c"(Length) : : "memory");
  return Destination;
}
}
