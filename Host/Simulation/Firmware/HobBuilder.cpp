// SPDX-License-Identifier: MIT
#include "Firmware/HobBuilder.h"

#include <algorithm>
#include <cstring>

namespace Sim {

namespace {

// 13 becomes 16, and 16 stays 16.
size_t RoundUp8(size_t Value) { return (Value + 7) & ~size_t{7}; }

template <typename TYPE>
void Append(std::vector<UINT8> &Bytes, const TYPE &Value) {
  // Copies the object's raw bytes, so TYPE must be a plain structure.
  const auto *First = reinterpret_cast<const UINT8 *>(&Value);
  Bytes.insert(Bytes.end(), First, First + sizeof(TYPE));
}

}  // namespace

HobBuilder &HobBuilder::Handoff() {
  EFI_HOB_HANDOFF_INFO_TABLE Table{};
  Table.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  Table.Header.HobLength = sizeof(Table);
  Table.Version = 9;
  // An offset is kept, not a pointer, because Bytes_ may move as it grows.
  HandoffOffsets_.push_back(Bytes_.size());
  Append(Bytes_, Table);
  return *this;
}

HobBuilder &HobBuilder::Guid(const EFI_GUID &Name, const std::vector<UINT8> &Data) {
  // HobLength includes the zero padding: 4 bytes of data after the 24-byte header make 28, rounded
  // up to 32.
  const size_t Length = RoundUp8(sizeof(EFI_HOB_GUID_TYPE) + Data.size());
  EFI_HOB_GUID_TYPE Header{};
  Header.Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  Header.Header.HobLength = static_cast<UINT16>(Length);
  Header.Name = Name;
  const size_t Start = Bytes_.size();
  Append(Bytes_, Header);
  Bytes_.insert(Bytes_.end(), Data.begin(), Data.end());
  Bytes_.resize(Start + Length, 0);
  return *this;
}

HobBuilder &HobBuilder::GuidUint32(const EFI_GUID &Name, UINT32 Value) {
  std::vector<UINT8> Data(sizeof(Value));
  std::memcpy(Data.data(), &Value, sizeof(Value));
  return Guid(Name, Data);
}

HobBuilder &HobBuilder::Generic(UINT16 Type, UINT16 Length) {
  EFI_HOB_GENERIC_HEADER Header{Type, Length, 0};
  const size_t Start = Bytes_.size();
  Append(Bytes_, Header);
  // The header keeps Length as given while the buffer is rounded up: a Length of 20 takes 24
  // bytes, and 0 still takes 8.
  Bytes_.resize(Start + RoundUp8(std::max<size_t>(Length, sizeof(Header))), 0);
  return *this;
}

HobBuilder &HobBuilder::End() { return Generic(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER)); }

HobBuilder &HobBuilder::Raw(const std::vector<UINT8> &Bytes) {
  // Nothing is padded here, so the next HOB starts right after these bytes.
  Bytes_.insert(Bytes_.end(), Bytes.begin(), Bytes.end());
  return *this;
}

void *HobBuilder::Build() {
  // Whole 64-bit words give the alignment: 20 bytes take 3 words. A further Build reuses this
  // storage, so a pointer from an earlier one must not be kept.
  Storage_.assign((Bytes_.size() + 7) / 8, 0);
  auto *Base = reinterpret_cast<UINT8 *>(Storage_.data());
  if (!Bytes_.empty()) {
    std::memcpy(Base, Bytes_.data(), Bytes_.size());
  }
  const EFI_PHYSICAL_ADDRESS EndOfList = reinterpret_cast<UINT64>(Base + Bytes_.size());
  for (const size_t Offset : HandoffOffsets_) {
    // Only the copy is patched. Bytes_ stays as it was, so more HOBs can be added and the list
    // built again.
    std::memcpy(Base + Offset + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList), &EndOfList, sizeof(EndOfList));
  }
  return Base;
}

}  // namespace Sim
