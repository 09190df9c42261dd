// SPDX-License-Identifier: MIT
// Malformed input from outside the driver, each case with the whole driver started. Cases that
// other suites already pin down exactly are not repeated here:
//   HOB of length 0 and 4 ending the walk: Diagnostics/ErrorLevelTest.cpp, HobListTest Malformed rows
//     (the rows below add the boundary, 7 and 8);
//   catalogue IDs of 9 and 1000 characters: Driver/RegisterPostMessageTest.cpp,
//     NineCharacterIdGetsABufferThatHoldsItWhole and ThousandCharacterIdIsHandedOnWhole;
//   StrLen and StrSize of a string at the maximum and past it: Unit/StringLibTest.cpp,
//     StrLenLimitTest (below, the message composed from an entry reaches it);
//   GetDebugMask with null: Diagnostics/ErrorLevelTest.cpp, GetDebugMaskRefusesANullPointer, and
//     every run of FaultInjectionTest.cpp;
//   GetInfo on a foreign pointer: Driver/NmiButtonProtocolTest.cpp, ForeignInterfaceTest;
//   a null pointer for %a: Unit/PrintLibTest.cpp, row NullString, and Diagnostics/AssertTest.cpp,
//     row NullNames.
#include "HardeningTest.h"

#include "Firmware/HobBuilder.h"

#include <Library/DebugPrintErrorLevelLib.h>

namespace Hardening {
namespace {

constexpr UINT32 CmosLevel = 0x00000040;
constexpr UINT32 HandoffLevel = 0x00000011;
constexpr UINT16 ResourceHobType = 3;

class MalformedInputTest : public HardeningTest {
 protected:
  MalformedInputTest() { SetCmosLevel(CmosLevel); }

  UINT32 Level() const { return JORV_FN(Module, GetDebugPrintErrorLevel)(); }

  // Start-up must go through whatever the input was, with nothing to report.
  void StartCleanly() {
    EXPECT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_NE(DebugMask(), nullptr);
    EXPECT_NE(NmiButton(), nullptr);
    EXPECT_EQ(Serial(), "");
    ExpectStopsFor(Com1());
  }
};

// A HOB list copied to the end of guarded memory, so a walk past its last byte faults.
class GuardedHobList {
 public:
  explicit GuardedHobList(Sim::HobBuilder &List) : Region_(List.Size()) {
    std::memcpy(Region_.Start(), List.Build(), List.Size());
  }
  void *Start() const { return Region_.Start(); }

 private:
  GuardedMemory Region_;
};

// ---- HOB lists: a HOB shorter than its own header ends the walk ----

struct ShortHobCase {
  const char *Name;
  UINT16 Length;  // of the HOB before the hand-off HOB
  UINT32 Level;   // the hand-off HOB's when the walk reaches it, else CMOS's

  friend void PrintTo(const ShortHobCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class ShortHobTest : public MalformedInputTest, public ::testing::WithParamInterface<ShortHobCase> {};

TEST_P(ShortHobTest, EndsTheWalkBelowEightBytes) {
  Sim::HobBuilder List;
  List.Generic(ResourceHobType, GetParam().Length).GuidUint32(ErrorLevelHandoffGuid, HandoffLevel).End();
  GuardedHobList Hobs(List);
  Firmware.AddConfigurationTable(HobListGuid, Hobs.Start());

  StartCleanly();
  EXPECT_EQ(Level(), GetParam().Level);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortHobTest,
                         ::testing::Values(ShortHobCase{"SevenBytesEndsTheWalk", 7, CmosLevel},
                                           ShortHobCase{"EightBytesIsSteppedOver", 8, HandoffLevel}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- a configuration table with zero entries is not looked at, whatever it points to ----

struct EmptyConfigurationCase {
  const char *Name;
  bool PointsAtAHobList;  // else at an inaccessible page

  friend void PrintTo(const EmptyConfigurationCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class EmptyConfigurationTableTest : public MalformedInputTest,
                                    public ::testing::WithParamInterface<EmptyConfigurationCase> {};

TEST_P(EmptyConfigurationTableTest, IsNotReadAndCmosDecides) {
  Sim::HobBuilder List;
  List.GuidUint32(ErrorLevelHandoffGuid, HandoffLevel).End();
  GuardedHobList Hobs(List);
  Firmware.AddConfigurationTable(HobListGuid, Hobs.Start());
  GuardedMemory Nowhere(0);
  EFI_SYSTEM_TABLE *SystemTable = Firmware.SystemTable();
  if (!GetParam().PointsAtAHobList) {
    SystemTable->ConfigurationTable = reinterpret_cast<EFI_CONFIGURATION_TABLE *>(Nowhere.End());
  }
  SystemTable->NumberOfTableEntries = 0;

  StartCleanly();
  EXPECT_EQ(Level(), CmosLevel);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmptyConfigurationTableTest,
                         ::testing::Values(EmptyConfigurationCase{"PointsAtAHobListEntry", true},
                                           EmptyConfigurationCase{"PointsAtAnInaccessiblePage", false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- a POST-message table whose count is 0 although its pointer is not null ----

TEST_F(MalformedInputTest, PostMessageTableOfCountZeroIsNotReadEvenWhereItHoldsTheId) {
  const EntrySpec Wanted = {0x00C0FFEE, TransientType, 0x01, u"Z0000", u"never ", u"read"};
  PostMessageService Service({Wanted});
  Service.Count = 0;
  ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
  StartCleanly();
  Firmware.ClearCalls();

  JORV_NMI_BUTTON_PROTOCOL *Interface = NmiButton();
  EXPECT_EQ(Interface->ReportPostMessage(Interface, Wanted.MessageId), EFI_SUCCESS);

  EXPECT_TRUE(Service.Registrations.empty());
  EXPECT_EQ(Firmware.CallNames(), std::vector<std::string>{"LocateProtocol"}) << "nothing allocated";
  EXPECT_EQ(Serial(), Assertion("JorvRegisterPostMessageDxeLib.cpp", "IsMessageFound"));
  ExpectStopsFor(Com1());
  EXPECT_TRUE(Service.Untouched());
}

// ---- entry strings as long as a message may be, and one character beyond the limit ----
// Each entry string ends up in the message "<IdText>: <Text><TextTail>"; one entry string made
// long brings the message to the longest length that measures cleanly. A string of the limit's
// own length is reported where the driver measures it.

constexpr size_t MaximumLength = 1000000;  // CHAR16 characters, the build's limit
constexpr size_t LongestMessage = MaximumLength - 1;
const std::u16string ShortId = u"L0001";

enum class Field { IdText, Text, TextTail };

struct LongStringCase {
  const char *Name;
  Field Long;
  size_t Length;  // of the long string; IdText is otherwise ShortId, Text and TextTail empty

  friend void PrintTo(const LongStringCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class LongStringTest : public MalformedInputTest, public ::testing::WithParamInterface<LongStringCase> {};

// No string may be read past its terminator (the guard pages) nor any buffer written past its end
// (whole-block checks here, the sanitizer build for the rest).
TEST_P(LongStringTest, IsRegisteredWithinItsBuffers) {
  const LongStringCase &Case = GetParam();
  EntrySpec Spec = {0x00000B16, TransientType, 0x5A, ShortId, u"", u""};
  std::u16string &Long = Case.Long == Field::IdText ? Spec.IdText : Case.Long == Field::Text ? Spec.Text : Spec.TextTail;
  Long.assign(Case.Length, u'w');
  PostMessageService Service({Spec});
  ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
  StartCleanly();

  JORV_NMI_BUTTON_PROTOCOL *Interface = NmiButton();
  EXPECT_EQ(Interface->ReportPostMessage(Interface, Spec.MessageId), EFI_SUCCESS);

  EXPECT_TRUE(Service.Untouched());
  ASSERT_EQ(Service.Registrations.size(), 1u);
  if (Case.Length < MaximumLength) {
    EXPECT_EQ(Serial(), "");
    ExpectRegistered(Service.Registrations[0], Spec);
  } else {
    // Each measurement of the long string reports it; what is then measured is not fixed, only
    // that every string handed on ends inside its own block.
    const std::string Reported = Serial();
    const std::string Line = Assertion("String.cpp", "Length < BuildSettings::MaximumUnicodeStringLength");
    EXPECT_GE(CountOf(Reported, Line), 1u);
    EXPECT_EQ(CountOf(Reported, Line) * Line.size(), Reported.size()) << "only the length check is reported";
    const PostMessageService::Registration &Made = Service.Registrations[0];
    for (const std::vector<UINT8> *Block : {&Made.IdBlock, &Made.MessageBlock}) {
      bool Terminated = false;
      for (size_t At = 0; At + 1 < Block->size() && !Terminated; At += 2) {
        Terminated = (*Block)[At] == 0 && (*Block)[At + 1] == 0;
      }
      EXPECT_TRUE(Terminated) << "a string handed on runs to the end of its block";
    }
  }
  ExpectStopsFor(Com1());
  EXPECT_TRUE(Firmware.LiveBlocks().empty()) << "a type-5 message's strings are released";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LongStringTest,
    ::testing::Values(
        // The message is IdText, ": ", Text and TextTail; ShortId has 5 characters.
        LongStringCase{"IdTextMakingTheLongestMessage", Field::IdText, LongestMessage - 2},
        LongStringCase{"TextMakingTheLongestMessage", Field::Text, LongestMessage - 2 - 5},
        LongStringCase{"TextTailMakingTheLongestMessage", Field::TextTail, LongestMessage - 2 - 5},
        LongStringCase{"IdTextOfTheLimitsLength", Field::IdText, MaximumLength},
        LongStringCase{"TextOfTheLimitsLength", Field::Text, MaximumLength},
        LongStringCase{"TextTailOfTheLimitsLength", Field::TextTail, MaximumLength}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace Hardening
