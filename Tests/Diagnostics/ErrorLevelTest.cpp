// SPDX-License-Identifier: MIT
// The error level: where it comes from, when CMOS is read, the TPL probe, and the debug-mask
// protocol on the image handle.
#include "DiagnosticsTest.h"

#include "Firmware/HobBuilder.h"

using namespace Diagnostics;
using Strings = std::vector<std::string>;

namespace {

// The same GUIDs with one bit changed in the second and in the first 64-bit half.
constexpr EFI_GUID HobListGuidLastByteOff = {
    0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4C}};
// Data1 ends in 4D instead of 4C while the last eight bytes are those of the real name, so a
// comparison that looked only at the second half would accept this entry.
constexpr EFI_GUID HobListGuidFirstHalfOff = {
    0x7739F24D, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
// Here the last byte is 42 instead of 43 and the first eight bytes match, so only a comparison
// that reaches the end of the second half tells this name from the hand-off name.
constexpr EFI_GUID HandoffGuidLastByteOff = {
    0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x42}};
// The changed bit is in Data3, 401B for 401A, which lies in the first 64-bit half; the second half
// is equal.
constexpr EFI_GUID HandoffGuidFirstHalfOff = {
    0x59D1C24F, 0x50F1, 0x401B, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};
constexpr EFI_GUID UnrelatedTableGuid = {0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

// A type other than the GUID extension, so the lists below can hold HOBs that the walk has to step
// over by their length.
constexpr UINT16 ResourceHobType = 0x0003;

// UEFI has no service that reads the current TPL, so the module raises to 31, takes the old level
// from the return value and restores it. These two calls in the log therefore mean one probe made
// at TPL_APPLICATION, which is 4.
const Strings ProbeAtApplication = {"RaiseTPL(31) -> 4", "RestoreTPL(4)"};

// First is taken by value because the second list is appended to that copy; a constant such as
// ProbeAtApplication stays as it was.
Strings Join(Strings First, const Strings &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

std::vector<UINT8> BytesOf(Sim::HobBuilder &List) {
  // Build comes first, since it yields the start address from which Size then marks the end.
  const auto *Start = static_cast<const UINT8 *>(List.Build());
  // Two pointers in braces select the vector's range constructor, so the result is a copy of the
  // bytes between them that can be moved into guarded memory.
  return {Start, Start + List.Size()};
}

// The first 24 bytes of a HOB: header and, where a GUID HOB has it, the name.
std::vector<UINT8> HobHead(UINT16 Type, UINT16 Length, const EFI_GUID &Name) {
  // 8 bytes of header and 16 of GUID make 24. Bytes 4 to 7, the reserved field, keep the zero
  // given here. Length is written as passed and not checked against what follows, which lets a row
  // claim more bytes than its list has.
  std::vector<UINT8> Bytes(sizeof(EFI_HOB_GUID_TYPE), 0);
  std::memcpy(&Bytes[0], &Type, sizeof(Type));
  std::memcpy(&Bytes[2], &Length, sizeof(Length));
  std::memcpy(&Bytes[8], &Name, sizeof(Name));
  return Bytes;
}

class ErrorLevelTest : public DiagnosticsTest {};

// ---- before start-up and with a configured level ----

TEST_F(ErrorLevelTest, QueryBeforeTheInitialiserAnswersZeroAndTouchesNothing) {
  // A level other than 0 in CMOS makes an early lookup visible in the answer as well as in the bus
  // trace.
  SetCmosLevel(CmosLevel);
  EXPECT_EQ(Query(), 0u);
  EXPECT_TRUE(Firmware.Calls().empty()) << ::testing::PrintToString(Firmware.CallTexts());
  EXPECT_TRACE(Platform.Bus.Accesses());
  EXPECT_EQ(DebugMask(), nullptr);
}

class ConfiguredLevelTest : public DiagnosticsTest {
 protected:
  // Only the module variant differs from the other tests here: this one has a level configured, so
  // neither the HOB list nor CMOS has a say.
  ConfiguredLevelTest() : DiagnosticsTest("JorvNmiButtonDxe_Level") {}
};

TEST_F(ConfiguredLevelTest, IsFinalWithoutReadingTheHobListOrCmos) {
  EXPECT_EQ(Query(), 0x80000042u) << "before start-up the configured level answers";
  // Any read of this "list" faults.
  GuardedMemory NoList;
  // The guarded block is entered under the real HOB list name, so a module that looked for a list
  // would find this one and crash on its first read.
  Firmware.AddConfigurationTable(HobListGuid, NoList.Start());
  SetCmosLevel(CmosLevel);

  EXPECT_EQ(Initialize(), EFI_SUCCESS);
  EXPECT_EQ(Query(), 0x80000042u);
  EXPECT_EQ(ReadDebugMask(), 0x80000042u);
  EXPECT_EQ(Firmware.CallTexts(), Strings{InstallText()}) << "settled at once: no TPL probe";
  EXPECT_TRACE(Platform.Bus.Accesses());
}

// ---- CMOS and the TPL probe ----

TEST_F(ErrorLevelTest, WithoutAHandoffHobStartUpAtApplicationReadsCmosOnce) {
  // The four CMOS bytes are 01, 02, 03 and 04 from the lowest index up, and they combine to
  // 0x04030201 with the first as the least significant.
  SetCmosLevel(CmosLevel);
  EXPECT_EQ(Initialize(), EFI_SUCCESS);

  EXPECT_TRACE(Platform.Bus.Accesses(), CmosLevelRead());
  // The protocol is installed before the TPL is probed, and the comparison of the whole log fixes
  // that order along with the number of calls.
  EXPECT_EQ(Firmware.CallTexts(), Join({InstallText()}, ProbeAtApplication));
  EXPECT_EQ(Firmware.Tpl(), TPL_APPLICATION);
  // ReadDebugMask presets its buffer with 0xAA bytes, so zeros in the upper half show that the
  // 32-bit level was widened and all of the UINTN written.
  EXPECT_EQ(ReadDebugMask(), UINTN{0x0000000004030201});

  Platform.Bus.ClearTrace();
  Firmware.ClearCalls();
  EXPECT_EQ(Query(), CmosLevel);
  EXPECT_TRACE(Platform.Bus.Accesses());
  EXPECT_TRUE(Firmware.Calls().empty()) << "a settled query calls no service";
}

TEST_F(ErrorLevelTest, QueryAboveCallbackLeavesTheLookupPendingUntilACallbackQuery) {
  SetCmosLevel(CmosLevel);
  // TPL_NOTIFY is 16, above TPL_CALLBACK at 8. At that level the module puts the CMOS read off
  // instead of making it.
  Firmware.SetTpl(TPL_NOTIFY);
  const Strings ProbeAtNotify = {"RaiseTPL(31) -> 16", "RestoreTPL(16)"};

  EXPECT_EQ(Initialize(), EFI_SUCCESS);
  EXPECT_EQ(Firmware.CallTexts(), Join({InstallText()}, ProbeAtNotify));
  EXPECT_TRACE(Platform.Bus.Accesses());
  // The probe goes through level 31, so this checks that the caller's own level is back
  // afterwards.
  EXPECT_EQ(Firmware.Tpl(), TPL_NOTIFY);

  Firmware.ClearCalls();
  EXPECT_EQ(ReadDebugMask(), 0u) << "pending: the level is still 0";
  EXPECT_TRUE(Firmware.Calls().empty()) << "GetDebugMask never makes the lookup";
  // The 0 returned here means not yet known. It must not be stored as the result, or the query at
  // TPL_CALLBACK further down would not get the CMOS level.
  EXPECT_EQ(Query(), 0u);
  EXPECT_EQ(Firmware.CallTexts(), ProbeAtNotify) << "each pending query probes again";
  EXPECT_TRACE(Platform.Bus.Accesses());

  Firmware.ClearCalls();
  // TPL_CALLBACK itself is the highest level at which the lookup is made, so this step tests the
  // limit from the inside.
  Firmware.SetTpl(TPL_CALLBACK);
  EXPECT_EQ(Query(), CmosLevel);
  EXPECT_EQ(Firmware.CallTexts(), (Strings{"RaiseTPL(31) -> 8", "RestoreTPL(8)"}));
  EXPECT_TRACE(Platform.Bus.Accesses(), CmosLevelRead());

  Firmware.ClearCalls();
  Platform.Bus.ClearTrace();
  // With the level settled, the TPL no longer matters: the stored value is returned without a
  // probe even where the lookup would have been put off.
  Firmware.SetTpl(TPL_NOTIFY);
  EXPECT_EQ(Query(), CmosLevel);
  EXPECT_TRUE(Firmware.Calls().empty());
  EXPECT_TRACE(Platform.Bus.Accesses());
}

TEST_F(ErrorLevelTest, LevelSetWhilePendingSurvivesTheLookupWithoutCmos) {
  SetCmosLevel(CmosLevel);
  // Start-up above TPL_CALLBACK leaves the lookup pending, which is the state this test needs
  // before it sets a level.
  Firmware.SetTpl(TPL_NOTIFY);
  ASSERT_EQ(Initialize(), EFI_SUCCESS);

  // The argument is a 64-bit UINTN and the level a UINT32, so 0xFFFFFFFF00000040 is kept as 0x40.
  EXPECT_EQ(DebugMask()->SetDebugMask(DebugMask(), 0xFFFFFFFF00000040), EFI_SUCCESS);
  EXPECT_EQ(ReadDebugMask(), 0x40u) << "the upper 32 bits are dropped";
  EXPECT_EQ(Query(), 0x40u);

  Firmware.ClearCalls();
  // Setting a level does not end the pending state. The next query at a low enough TPL still
  // probes, then finds a level other than 0 and keeps it, so the CMOS value 0x04030201 does not
  // replace 0x40.
  Firmware.SetTpl(TPL_APPLICATION);
  EXPECT_EQ(Query(), 0x40u);
  EXPECT_EQ(Firmware.CallTexts(), ProbeAtApplication) << "the lookup completes here";
  EXPECT_TRACE(Platform.Bus.Accesses());

  Firmware.ClearCalls();
  EXPECT_EQ(Query(), 0x40u);
  EXPECT_TRUE(Firmware.Calls().empty()) << "and is done";
}

TEST_F(ErrorLevelTest, SetDebugMaskAfterTheLookupIsFinalEvenAtZero) {
  SetCmosLevel(CmosLevel);
  ASSERT_EQ(Initialize(), EFI_SUCCESS);
  // Start-up has already read CMOS and probed, so both records are emptied to make later accesses
  // count as faults.
  Platform.Bus.ClearTrace();
  Firmware.ClearCalls();

  EXPECT_EQ(DebugMask()->SetDebugMask(nullptr, 0xFFFFFFFF00000040), EFI_SUCCESS) << "This is not examined";
  EXPECT_EQ(Query(), 0x40u);
  EXPECT_EQ(ReadDebugMask(), 0x40u);

  // Zero is the value a pending level also has. Once the lookup is done it must count as a real
  // setting and not start a second lookup.
  EXPECT_EQ(DebugMask()->SetDebugMask(DebugMask(), 0), EFI_SUCCESS);
  EXPECT_EQ(Query(), 0u);
  EXPECT_EQ(ReadDebugMask(), 0u);
  EXPECT_TRACE(Platform.Bus.Accesses()) << "CMOS is not read again";
  EXPECT_TRUE(Firmware.Calls().empty());
}

// ---- the protocol ----

TEST_F(ErrorLevelTest, ProtocolJoinsTheImageHandleWithItsRevision) {
  ASSERT_EQ(Initialize(), EFI_SUCCESS);

  ASSERT_NE(DebugMask(), nullptr);
  // Equality with a one-element list proves two things at once: the protocol is on the image
  // handle, and on no other.
  EXPECT_EQ(Firmware.HandlesWith(DebugMaskGuid), std::vector<EFI_HANDLE>{Image}) << "no new handle";
  EXPECT_EQ(DebugMask()->Revision, 0x00010000u);

  ASSERT_FALSE(Firmware.Calls().empty());
  // The installation is the first service call of start-up; the TPL probe comes after it in the
  // log.
  const Sim::ServiceCall &Install = Firmware.Calls().front();
  EXPECT_EQ(Install.Text, InstallText()) << "a pointer to the image handle, not a null handle";
  // The arguments are the address of the handle, the GUID, the interface and the terminator of the
  // variable argument list. Without that closing null the firmware would go on reading pairs.
  ASSERT_EQ(Install.Args.size(), 4u);
  EXPECT_EQ(Install.Args[2], reinterpret_cast<UINT64>(DebugMask()));
  EXPECT_EQ(Install.Args[3], 0u) << "the list ends with a null";
}

TEST_F(ErrorLevelTest, GetDebugMaskRefusesANullPointer) {
  ASSERT_EQ(Initialize(), EFI_SUCCESS);
  EXPECT_EQ(DebugMask()->GetDebugMask(DebugMask(), nullptr), EFI_INVALID_PARAMETER);
  // CMOS is not preset in this test, so the level is 0, and the pattern shows whether a byte of
  // the buffer was left alone.
  UINTN Value = 0xAAAAAAAAAAAAAAAA;
  EXPECT_EQ(DebugMask()->GetDebugMask(nullptr, &Value), EFI_SUCCESS) << "This is not examined";
  EXPECT_EQ(Value, 0u) << "all eight bytes are written";
}

TEST_F(ErrorLevelTest, CleanupRemovesTheProtocolAndTheLevelStillAnswers) {
  SetCmosLevel(CmosLevel);
  ASSERT_EQ(Initialize(), EFI_SUCCESS);
  // The address is taken before cleanup because the protocol cannot be found on the handle
  // afterwards, and the check of the uninstall arguments needs it.
  EFI_DEBUG_MASK_PROTOCOL *Instance = DebugMask();
  Platform.Bus.ClearTrace();
  Firmware.ClearCalls();

  EXPECT_EQ(JORV_FN(Module, ErrorLevelCleanup)(Image, Firmware.SystemTable()), EFI_SUCCESS);
  ASSERT_EQ(Firmware.Calls().size(), 1u);
  const Sim::ServiceCall &Uninstall = Firmware.Calls().front();
  EXPECT_EQ(Uninstall.Text,
            "UninstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341) -> Success");
  // Unlike the installation, the uninstallation takes the handle itself and not its address. The
  // GUID pointer is compared with itself because its address inside the module is not known here;
  // the GUID is checked through the call text above.
  EXPECT_EQ(Uninstall.Args, (std::vector<UINT64>{reinterpret_cast<UINT64>(Image), Uninstall.Args[1],
                                                 reinterpret_cast<UINT64>(Instance), 0}));
  EXPECT_EQ(DebugMask(), nullptr);

  Firmware.ClearCalls();
  // Cleanup takes away only the protocol. The level stays in the module's memory, so the answer
  // needs neither a service nor CMOS.
  EXPECT_EQ(Query(), CmosLevel);
  EXPECT_TRUE(Firmware.Calls().empty());
  EXPECT_TRACE(Platform.Bus.Accesses());
}

TEST_F(ErrorLevelTest, CleanupReturnsAFailedUninstallation) {
  ASSERT_EQ(Initialize(), EFI_SUCCESS);
  // A status returned from this hook becomes the result of the service call, while nullopt lets
  // the call go ahead, so only the uninstallation fails.
  Firmware.Fault = [](const Sim::ServiceCall &Call) -> std::optional<EFI_STATUS> {
    if (Call.Service == "UninstallMultipleProtocolInterfaces") {
      return EFI_DEVICE_ERROR;
    }
    return std::nullopt;
  };
  EXPECT_EQ(JORV_FN(Module, ErrorLevelCleanup)(Image, Firmware.SystemTable()), EFI_DEVICE_ERROR);
}

TEST_F(ErrorLevelTest, FailedInstallationStillSavesTheTableAndMakesTheLookup) {
  SetCmosLevel(CmosLevel);
  Firmware.Fault = [](const Sim::ServiceCall &Call) -> std::optional<EFI_STATUS> {
    if (Call.Service == "InstallMultipleProtocolInterfaces") {
      return EFI_OUT_OF_RESOURCES;
    }
    return std::nullopt;
  };

  // The installation's status is what the caller gets back, but it is returned only after the
  // lookup, as the probe and the CMOS read below show.
  EXPECT_EQ(Initialize(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Firmware.CallTexts(),
            Join({"InstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341) -> Out of "
                  "Resources"},
                 ProbeAtApplication));
  EXPECT_TRACE(Platform.Bus.Accesses(), CmosLevelRead());
  EXPECT_EQ(DebugMask(), nullptr);

  Firmware.ClearCalls();
  EXPECT_EQ(Query(), CmosLevel);
  EXPECT_TRUE(Firmware.Calls().empty()) << "settled although the protocol is missing";
}

// ---- finding the HOB list in the configuration table ----

enum class Entry { HobList, HobListLastByteOff, HobListFirstHalfOff, Unrelated };

// One row: the configuration table entries in the order they are added, and the level expected
// from them.
struct TableCase {
  const char *Name;
  std::vector<std::pair<Entry, char>> Entries;  // each entry points at list 'A' (0x11) or 'B' (0x22)
  std::optional<UINT32> Level;                  // none: no list is found and CMOS decides
};

class ConfigurationTableTest : public DiagnosticsTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(ConfigurationTableTest, WalksTheListOfTheFirstHobListEntry) {
  Sim::HobBuilder ListA;
  // The two lists differ only in their level, so the answer tells which one was walked.
  ListA.GuidUint32(ErrorLevelHandoffGuid, 0x11).End();
  Sim::HobBuilder ListB;
  ListB.GuidUint32(ErrorLevelHandoffGuid, 0x22).End();
  void *const A = ListA.Build();
  void *const B = ListB.Build();
  // Indexed by the numeric value of Entry, so the order here must stay that of the enumerators.
  const EFI_GUID Guids[] = {HobListGuid, HobListGuidLastByteOff, HobListGuidFirstHalfOff, UnrelatedTableGuid};
  for (const auto &[Kind, List] : GetParam().Entries) {
    Firmware.AddConfigurationTable(Guids[static_cast<int>(Kind)], List == 'A' ? A : B);
  }
  SetCmosLevel(CmosLevel);

  EXPECT_EQ(Initialize(), EFI_SUCCESS);
  // A row without a level expects the CMOS value, 0x04030201, which equals neither list's level.
  EXPECT_EQ(Query(), GetParam().Level.value_or(CmosLevel));
  if (GetParam().Level) {
    EXPECT_TRACE(Platform.Bus.Accesses());
    EXPECT_EQ(Firmware.CallTexts(), Strings{InstallText()});
  } else {
    EXPECT_TRACE(Platform.Bus.Accesses(), CmosLevelRead());
  }
}

// EarlierOfTwo puts a near miss before two real entries: B is skipped by name, A gives 0x11, and
// 0x22 would mean that a later entry had won. In NoneMatches the wrong names point at list A, so
// accepting one would show as 0x11 instead of the CMOS level.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigurationTableTest,
    ::testing::Values(
        TableCase{"OnlyEntry", {{Entry::HobList, 'A'}}, 0x11},
        TableCase{
            "ThirdEntry", {{Entry::Unrelated, 'B'}, {Entry::HobListLastByteOff, 'B'}, {Entry::HobList, 'A'}}, 0x11},
        TableCase{
            "EarlierOfTwo", {{Entry::HobListFirstHalfOff, 'B'}, {Entry::HobList, 'A'}, {Entry::HobList, 'B'}}, 0x11},
        TableCase{"NoneMatches",
                  {{Entry::Unrelated, 'A'}, {Entry::HobListLastByteOff, 'A'}, {Entry::HobListFirstHalfOff, 'A'}},
                  std::nullopt}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- walking the HOB list, well-formed and not ----

enum class Bound { None, AtEnd, AfterHandoffHob };

// Build is a plain function pointer, so the lambdas in the rows cannot capture anything.
struct HobListCase {
  const char *Name;
  void (*Build)(Sim::HobBuilder &List);
  Bound EndOfHobList;           // where the leading hand-off information table says the list ends
  std::optional<UINT32> Level;  // none: the list gives no level and CMOS decides
};

class HobListTest : public DiagnosticsTest, public ::testing::WithParamInterface<HobListCase> {};

// The list lies just below an inaccessible page, so a read beyond its last byte crashes the test.
TEST_P(HobListTest, SettlesTheLevelAsTheListSays) {
  Sim::HobBuilder List;
  GetParam().Build(List);
  // The bytes are copied to their final place before the bound is written, because the bound is an
  // absolute address within that copy.
  GuardedMemory Hobs(BytesOf(List));
  // Rows with Bound::None have no full hand-off table in front, so writing the field would
  // overwrite other HOBs.
  if (GetParam().EndOfHobList != Bound::None) {
    // AfterHandoffHob ends the list straight after its first HOB although more bytes follow, so
    // whatever comes next lies in readable memory but outside the list.
    const UINT8 *End =
        GetParam().EndOfHobList == Bound::AtEnd ? Hobs.End() : Hobs.Start() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    const UINT64 Address = reinterpret_cast<UINT64>(End);
    // A byte copy works even where the length of the list leaves its start unaligned.
    std::memcpy(Hobs.Start() + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList), &Address, sizeof(Address));
  }
  Firmware.AddConfigurationTable(HobListGuid, Hobs.Start());
  SetCmosLevel(CmosLevel);

  EXPECT_EQ(Initialize(), EFI_SUCCESS);
  // The condition tests whether the row has a level and not whether it is other than 0, so the row
  // that settles at 0 takes this branch.
  if (const std::optional<UINT32> Level = GetParam().Level) {
    EXPECT_EQ(Query(), *Level);
    EXPECT_EQ(ReadDebugMask(), *Level);
    EXPECT_TRACE(Platform.Bus.Accesses());
    EXPECT_EQ(Firmware.CallTexts(), Strings{InstallText()}) << "settled by the HOB: no TPL probe";
  } else {
    EXPECT_EQ(Query(), CmosLevel);
    EXPECT_TRACE(Platform.Bus.Accesses(), CmosLevelRead());
    EXPECT_EQ(Firmware.CallTexts(), Join({InstallText()}, ProbeAtApplication));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WellFormed, HobListTest,
    ::testing::Values(
        HobListCase{"FirstOfTwoHandoffHobs",
                    [](Sim::HobBuilder &List) {
                      // The 48-byte resource HOB has to be stepped over by its length before the
                      // first match gives 0x11; the 0x22 behind it shows that the walk stops
                      // there.
                      List.Generic(ResourceHobType, 48)
                          .GuidUint32(ErrorLevelHandoffGuid, 0x11)
                          .GuidUint32(ErrorLevelHandoffGuid, 0x22)
                          .End();
                    },
                    Bound::None, 0x11},
        HobListCase{"HandoffHoldingZeroSettlesAtZero",
                    [](Sim::HobBuilder &List) { List.GuidUint32(ErrorLevelHandoffGuid, 0).End(); }, Bound::None, 0},
        HobListCase{"NearMissNamesAreSteppedOver",
                    [](Sim::HobBuilder &List) {
                      // Three different values make a failure tell which name was accepted: 0x11
                      // or 0x12 would be a near miss, 0x80000040 is the true match.
                      List.GuidUint32(HandoffGuidLastByteOff, 0x11)
                          .GuidUint32(HandoffGuidFirstHalfOff, 0x12)
                          .GuidUint32(ErrorLevelHandoffGuid, 0x80000040)
                          .End();
                    },
                    Bound::None, 0x80000040},
        HobListCase{
            "HandoffNameInANonGuidHobDoesNotCount",
            [](Sim::HobBuilder &List) {
              // 24 bytes of head and 8 of data fill the stated length of 32. The name matches at
              // offset 8, but the type is not the GUID extension, so CMOS decides.
              List.Raw(HobHead(ResourceHobType, 32, ErrorLevelHandoffGuid)).Raw({0x11, 0, 0, 0, 0, 0, 0, 0}).End();
            },
            Bound::None, std::nullopt},
        HobListCase{"NoHandoffHob",
                    [](Sim::HobBuilder &List) {
                      List.Generic(ResourceHobType, 48).Guid(UnrelatedTableGuid, {1, 2, 3, 4}).End();
                    },
                    Bound::None, std::nullopt},
        HobListCase{"HandoffAfterTheEndMarker",
                    [](Sim::HobBuilder &List) { List.End().GuidUint32(ErrorLevelHandoffGuid, 0x11).End(); },
                    Bound::None, std::nullopt},
        HobListCase{"HandoffInAListBoundedByTheHandoffTable",
                    [](Sim::HobBuilder &List) {
                      // There is no end marker, so only the bound tells where the list stops. The
                      // hand-off HOB ends exactly on it and still counts as inside.
                      List.Handoff().Generic(ResourceHobType, 48).GuidUint32(ErrorLevelHandoffGuid, 0x11);
                    },
                    Bound::AtEnd, 0x11},
        HobListCase{
            "GuidHobOfTwentyEightBytesCounts",
            [](Sim::HobBuilder &List) {
              // 28 is the smallest length that holds the 24-byte head and a whole UINT32, so the
              // value 0x33 is accepted.
              List.Raw(HobHead(EFI_HOB_TYPE_GUID_EXTENSION, 28, ErrorLevelHandoffGuid)).Raw({0x33, 0, 0, 0}).End();
            },
            Bound::None, 0x33}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// These lists break the format in one place each. In the last two rows the faulty HOB is passed
// over and a later one gives the level; in the others CMOS decides.
INSTANTIATE_TEST_SUITE_P(
    Malformed, HobListTest,
    ::testing::Values(
        HobListCase{"LengthZeroEndsTheWalk",
                    [](Sim::HobBuilder &List) {
                      // Stepping on by a length of 0 would visit the same HOB for ever, so the
                      // walk has to end here and the 0x11 behind it is not reached.
                      List.Generic(ResourceHobType, 0).GuidUint32(ErrorLevelHandoffGuid, 0x11).End();
                    },
                    Bound::None, std::nullopt},
        HobListCase{"LengthFourEndsTheWalk",
                    [](Sim::HobBuilder &List) {
                      // A length of 4 is less than the 8-byte header, so it cannot lead to a next
                      // HOB.
                      List.Generic(ResourceHobType, 4).GuidUint32(ErrorLevelHandoffGuid, 0x11).End();
                    },
                    Bound::None, std::nullopt},
        HobListCase{"BoundedListWithoutEndMarker",
                    [](Sim::HobBuilder &List) {
                      // After the last HOB the walk stands on the bound, which is also the start
                      // of the inaccessible page. Reading another header before comparing with the
                      // bound would crash.
                      List.Handoff().Generic(ResourceHobType, 48).Guid(UnrelatedTableGuid, {1, 2, 3, 4});
                    },
                    Bound::AtEnd, std::nullopt},
        HobListCase{"HandoffHobStraddlingTheBound",
                    [](Sim::HobBuilder &List) {
                      // The head claims 32 bytes but only 24 are there. Its value would start at
                      // offset 24, on the inaccessible page, so the length must be checked against
                      // the bound before the data is read.
                      List.Handoff().Raw(HobHead(EFI_HOB_TYPE_GUID_EXTENSION, 32, ErrorLevelHandoffGuid));
                    },
                    Bound::AtEnd, std::nullopt},
        HobListCase{"HandoffHobBeyondTheBound",
                    [](Sim::HobBuilder &List) { List.Handoff().GuidUint32(ErrorLevelHandoffGuid, 0x11).End(); },
                    Bound::AfterHandoffHob, std::nullopt},
        HobListCase{
            "GuidHobOfTwentySevenBytesDoesNotCount",
            [](Sim::HobBuilder &List) {
              // With a length of 27 only three of the value's four bytes, 24 to 26, are present,
              // and the fourth would lie beyond the page boundary.
              List.Handoff().Raw(HobHead(EFI_HOB_TYPE_GUID_EXTENSION, 27, ErrorLevelHandoffGuid)).Raw({0x11, 0, 0});
            },
            Bound::AtEnd, std::nullopt},
        HobListCase{"ShortGuidHobIsSteppedOver",
                    [](Sim::HobBuilder &List) {
                      // A length of 24 leaves room for the name but no data. Four bytes read after
                      // the name would be the header of the next HOB, so the walk moves on and
                      // takes 0x22 there.
                      List.Raw(HobHead(EFI_HOB_TYPE_GUID_EXTENSION, 24, ErrorLevelHandoffGuid))
                          .GuidUint32(ErrorLevelHandoffGuid, 0x22)
                          .End();
                    },
                    Bound::None, 0x22},
        // Bytes 48..55 of this list hold a small number; taken as a bound, it would end the walk at once.
        HobListCase{"ShortHandoffTableGivesNoBound",
                    [](Sim::HobBuilder &List) {
                      // This HOB has the hand-off type but ends after 16 bytes, well before offset
                      // 48 where a full table keeps EfiEndOfHobList. The field may be used only if
                      // the HOB's length covers it.
                      List.Generic(EFI_HOB_TYPE_HANDOFF, 16)
                          .GuidUint32(ErrorLevelHandoffGuid, 0x11)
                          .Generic(ResourceHobType, 16)
                          .End();
                    },
                    Bound::None, 0x11}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
