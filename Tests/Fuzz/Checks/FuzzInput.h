// SPDX-License-Identifier: MIT
// Reads a fuzz input as a stream of choices. Past its end every read yields zeros, so any input,
// the empty one included, describes a complete case.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <cstddef>
#include <vector>

namespace FuzzChecks {

class FuzzInput {
 public:
  FuzzInput(const UINT8 *Data, size_t Size) : Data_(Data), Size_(Size) {}

  size_t Remaining() const { return Size_ - Offset_; }

  UINT8 Byte() { return Offset_ < Size_ ? Data_[Offset_++] : UINT8(0); }
  UINT16 U16() { return static_cast<UINT16>(Unsigned(2)); }
  UINT32 U32() { return static_cast<UINT32>(Unsigned(4)); }
  UINT64 U64() { return Unsigned(8); }

  // Up to Count bytes, fewer when the input ends first.
  std::vector<UINT8> Bytes(size_t Count) {
    const size_t Taken = Count < Remaining() ? Count : Remaining();
    std::vector<UINT8> Out(Data_ + Offset_, Data_ + Offset_ + Taken);
    Offset_ += Taken;
    return Out;
  }
  std::vector<UINT8> Rest() { return Bytes(Remaining()); }

 private:
  // Little-endian, as the firmware's own tables are.
  UINT64 Unsigned(unsigned Width) {
    UINT64 Value = 0;
    for (unsigned Index = 0; Index < Width; ++Index) {
      Value |= UINT64(Byte()) << (8 * Index);
    }
    return Value;
  }

  const UINT8 *Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

}  // namespace FuzzChecks
