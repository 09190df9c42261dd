// SPDX-License-Identifier: MIT
// Pool blocks the driver hands to a test's service: what one holds at the call, and what a
// zero-filled one holding a string should hold.
#pragma once

#include "Firmware/SimFirmware.h"

#include <optional>
#include <string>
#include <vector>

// The whole live pool block at Address, as it is now; empty if there is none (of Type, if given).
inline std::vector<UINT8> LiveBlock(const void *Address, std::optional<EFI_MEMORY_TYPE> Type = std::nullopt) {
  for (const Sim::PoolBlock &Block : Sim::SimFirmware::Current()->Pool()) {
    if (Block.Live && Block.Address == Address && (!Type || Block.Type == *Type)) {
      const auto *Bytes = static_cast<const UINT8 *>(Address);
      return std::vector<UINT8>(Bytes, Bytes + Block.Size);
    }
  }
  return {};
}

// A string's UTF-16LE bytes with its terminator, then zero bytes up to Size bytes.
inline std::vector<UINT8> ZeroPadded(const std::u16string &Text, size_t Size) {
  std::vector<UINT8> Bytes(Size, 0);
  for (size_t Index = 0; Index < Text.size() && 2 * Index + 1 < Size; ++Index) {
    Bytes[2 * Index] = static_cast<UINT8>(Text[Index] & 0xFF);
    Bytes[2 * Index + 1] = static_cast<UINT8>(Text[Index] >> 8);
  }
  return Bytes;
}
