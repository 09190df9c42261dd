// SPDX-License-Identifier: MIT
// Builds HOB lists in one contiguous buffer, malformed ones included.
#pragma once

#include <Pi/PiHob.h>

#include <vector>

namespace Sim {

class HobBuilder {
 public:
  // A hand-off information table HOB whose EfiEndOfHobList is fixed up by Build().
  HobBuilder &Handoff();
  HobBuilder &Guid(const EFI_GUID &Name, const std::vector<UINT8> &Data);
  HobBuilder &GuidUint32(const EFI_GUID &Name, UINT32 Value);
  // A HOB of any type whose HobLength claims Length bytes; the buffer holds max(Length, 8) bytes.
  HobBuilder &Generic(UINT16 Type, UINT16 Length);
  HobBuilder &End();
  HobBuilder &Raw(const std::vector<UINT8> &Bytes);

  // The list's bytes; the buffer is kept 8-aligned. Any hand-off HOB's end pointer addresses the
  // end of the last HOB added.
  void *Build();
  UINTN Size() const { return Bytes_.size(); }

 private:
  std::vector<UINT8> Bytes_;
  std::vector<UINT64> Storage_;
  std::vector<size_t> HandoffOffsets_;
};

}  // namespace Sim
