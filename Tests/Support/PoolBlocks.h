// SPDX-License-Identifier: MIT
// What a zero-filled pool block the driver hands to a test's service should hold.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <string>
#include <vector>

// A string's UTF-16LE bytes with its terminator, then zero bytes up to Size bytes.
inline std::vector<UINT8> ZeroPadded(const std::u16string &Text, size_t Size) {
  std::vector<UINT8> Bytes(Size, 0);
  for (size_t Index = 0; Index < Text.size() && 2 * Index + 1 < Size; ++Index) {
    Bytes[2 * Index] = static_cast<UINT8>(Text[Index] & 0xFF);
    Bytes[2 * Index + 1] = static_cast<UINT8>(Text[Index] >> 8);
  }
  return Bytes;
}
