// SPDX-License-Identifier: MIT
// HOB lists come out laid out as firmware reads them, malformed ones as asked.
#include <gtest/gtest.h>

#include "Firmware/HobBuilder.h"
#include "Firmware/Guids.h"

#include <cstring>

using namespace Sim;

namespace {

// Reads lists made by HobBuilder back as raw bytes and checks types, lengths and offsets. At
// copies a value out with memcpy, so the offset needs no alignment, but nothing checks it against
// the list: the caller must stay within Size(). The tests append HOBs, call Build, and then look
// at fixed offsets.
template <typename TYPE>
TYPE At(const void *List, size_t Offset) {
  TYPE Value;
  std::memcpy(&Value, static_cast<const UINT8 *>(List) + Offset, sizeof(Value));
  return Value;
}

TEST(HobBuilderTest, BuildsAListWhoseHandoffBoundsIt) {
  HobBuilder Builder;
  Builder.Handoff().GuidUint32(ErrorLevelHandoffGuid, 0x80000042).Generic(0x0003, 12).End();
  const void *List = Builder.Build();
  ASSERT_EQ(reinterpret_cast<UINT64>(List) % 8, 0u);
  // Handoff 56, GUID HOB 32, the 12-byte generic HOB padded to 16, end 8. The HOBs therefore start
  // at 0, 56, 88 and 104.
  ASSERT_EQ(Builder.Size(), 56u + 32u + 16u + 8u);

  const auto Handoff = At<EFI_HOB_HANDOFF_INFO_TABLE>(List, 0);
  EXPECT_EQ(Handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Handoff.Header.HobLength, 56);
  EXPECT_EQ(Handoff.EfiEndOfHobList, reinterpret_cast<UINT64>(List) + Builder.Size());

  const auto Guid = At<EFI_HOB_GUID_TYPE>(List, 56);
  EXPECT_EQ(Guid.Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(Guid.Header.HobLength, 32) << "24 bytes of header and 4 of data, rounded up to 8";
  EXPECT_EQ(std::memcmp(&Guid.Name, &ErrorLevelHandoffGuid, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(At<UINT32>(List, 56 + 24), 0x80000042u);

  const auto Generic = At<EFI_HOB_GENERIC_HEADER>(List, 88);
  EXPECT_EQ(Generic.HobType, 0x0003);
  EXPECT_EQ(Generic.HobLength, 12);
  const auto End = At<EFI_HOB_GENERIC_HEADER>(List, 104);
  EXPECT_EQ(End.HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(End.HobLength, 8);
}

TEST(HobBuilderTest, AGenericHobMayClaimLessThanAHeader) {
  HobBuilder Builder;
  Builder.Generic(0x0004, 0);
  const void *List = Builder.Build();
  // The header takes its 8 bytes although the stored length is 0.
  EXPECT_EQ(Builder.Size(), 8u);
  EXPECT_EQ(At<EFI_HOB_GENERIC_HEADER>(List, 0).HobLength, 0);
}

}  // namespace
