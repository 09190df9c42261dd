// SPDX-License-Identifier: MIT
// JorvRegisterPostMessage against a POST-message service of our own: what it looks up, what it
// allocates, the strings and arguments it hands over, what it releases, what it returns and which
// assertions it raises.
#include "Driver/DriverTest.h"

#include <gmock/gmock.h>

using namespace DriverTests;
using ::testing::ElementsAre;

namespace {

// Source file named in the assertions that the registration code raises itself. The failed-release
// row names MemoryAllocationLib.cpp instead, because that assertion comes from the library that
// frees the block.
constexpr const char *Library = "JorvRegisterPostMessageDxeLib.cpp";

// The firmware calls made before a service call that saw Count of them.
std::vector<std::string> FirstCalls(const Sim::SimFirmware &Firmware, size_t Count) {
  // A named copy, because both iterators below must belong to one vector that lives through the
  // return statement.
  const std::vector<std::string> Texts = Firmware.CallTexts();
  // The clamp keeps the end iterator valid when Count exceeds the log; the caller then gets the
  // whole log to compare.
  return {Texts.begin(), Texts.begin() + static_cast<std::ptrdiff_t>(std::min(Count, Texts.size()))};
}

// What the service should receive in one registration. Both sizes are in bytes and cover the whole
// pool block, not only the text in it.
struct ExpectedRegistration {
  UINT32 MessageType;
  UINT32 MessageId;
  UINT8 Attribute;
  std::u16string IdText;
  std::u16string Message;
  // 18 for an ID of up to eight characters, which with its terminator makes nine 2-byte
  // characters. A longer ID gets its exact StrSize, so nine characters give 20.
  size_t IdBlockSize;
  // A sum of four StrSize values, so it counts four terminators where the joined text needs one.
  // The block is therefore 6 bytes larger than the message: 58 bytes for Transient, of which 52
  // are used.
  size_t MessageBlockSize;
};

// One row of the table: the inputs first, then what is expected. The defaults describe an
// installed service and no fault, so a row states only what differs. Designated initialisers must
// follow the declaration order, so moving a member means reordering the rows that name it.
struct RegistrationCase {
  const char *Name;
  std::vector<POST_MESSAGE_ENTRY> Table = {};
  UINT32 Request = 0;
  bool ServiceInstalled = true;
  // Set to make the service report a count of its own, as in the row that reports 1 for a table of
  // two entries.
  std::optional<UINTN> Count = {};
  // An error here ends the registration quietly. A warning does not: the search goes on, and the
  // warning is returned only if no entry matches.
  EFI_STATUS TableStatus = EFI_SUCCESS;
  EFI_STATUS AddStatus = EFI_SUCCESS;
  // Counted from 1 in the order of the driver's allocations: 1 is the message block, 2 the ID
  // copy. 0 arms no fault.
  unsigned FailAllocation = 0;
  // Also counted from 1, so 1 refuses the release of the message block, which is the first one
  // made.
  unsigned FailFree = 0;

  EFI_STATUS Result = EFI_SUCCESS;
  // Compared with the whole firmware log, so an extra, absent or reordered call fails the row.
  std::vector<std::string> Calls = {};
  // Left empty when the service must see no registration at all.
  std::optional<ExpectedRegistration> Registered = {};
  // A refused allocation adds no block, so the row that fails the second allocation lists one
  // value, not two.
  std::vector<bool> LiveAfter = {};  // per pool block, in allocation order
  // The exact console text; it also determines the stops that are expected.
  std::string Serial = {};

  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in failure
  // messages instead of dumping the bytes of the structure.
  friend void PrintTo(const RegistrationCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

// Kept at namespace scope, so that the pointer Cases() takes with c_str() stays valid while the
// rows run. Its StrSize is (1000 + 1) * 2 = 2002.
const std::u16string ThousandCharacterId(1000, u'Q');
// One character more than an 18-byte ID block can hold with the terminator.
const std::u16string NineCharacterId = u"ABCDEFGHI";

// Shared entries. Sizes are StrSize(Text) + StrSize(TextTail) + StrSize(IdText) + StrSize(": ").
// Type 5: 24 + 16 + 12 + 6 = 58 bytes for "S1234: NMI button pressed".
const POST_MESSAGE_ENTRY Transient = Entry(0xA001, 5, 0x5A, u"S1234", u"NMI button ", u"pressed");
// Type 2: 10 + 10 + 12 + 6 = 38 bytes for "W0042: Fan slow".
const POST_MESSAGE_ENTRY Kept = Entry(0xB002, 2, 0x01, u"W0042", u"Fan ", u"slow");

// Shared by rows whose AddPostMessage succeeds and fails, since the strings handed over are the
// same in both.
const ExpectedRegistration TransientRegistered{5, 0xA001, 0x5A, u"S1234", u"S1234: NMI button pressed", 18, 58};
// "W0042: Fan slow" takes 32 bytes with its terminator, which leaves 6 zero bytes in the block of
// 38.
const ExpectedRegistration KeptRegistered{2, 0xB002, 0x01, u"W0042", u"W0042: Fan slow", 18, 38};

// Raised when the search ends without a match. The call still returns the status of the table
// fetch, which may be success, so this text is what tells a missing ID from a registered one.
const std::string NotFound = Assertion(Library, "IsMessageFound");

// The call lists share one pattern: the lookup, the message block, the ID copy, then for type 5
// alone the two releases. The number given to Free is the block's place in allocation order, so
// Free(0) is the message. For the other types the missing Free calls are part of the expectation,
// because the service goes on using the strings.
std::vector<RegistrationCase> Cases() {
  return {
      {.Name = "Type5IsRegisteredAndBothStringsReleasedMessageFirst",
       .Table = {Kept, Transient},
       .Request = 0xA001,
       .Calls = {LocatePostMessage(), Allocate(58), Allocate(18), Free(0), Free(1)},
       .Registered = TransientRegistered,
       .LiveAfter = {false, false}},
      {.Name = "Type5IsReleasedAlsoWhenAddPostMessageFails",
       .Table = {Transient},
       .Request = 0xA001,
       .AddStatus = EFI_DEVICE_ERROR,
       .Result = EFI_DEVICE_ERROR,
       .Calls = {LocatePostMessage(), Allocate(58), Allocate(18), Free(0), Free(1)},
       .Registered = TransientRegistered,
       .LiveAfter = {false, false}},
      {.Name = "OtherTypeLeavesBothStringsToTheService",
       .Table = {Transient, Kept},
       .Request = 0xB002,
       .Calls = {LocatePostMessage(), Allocate(38), Allocate(18)},
       .Registered = KeptRegistered,
       .LiveAfter = {true, true}},
      {.Name = "OtherTypeKeepsItsStringsAlsoWhenAddPostMessageFails",
       .Table = {Kept},
       .Request = 0xB002,
       .AddStatus = EFI_ACCESS_DENIED,
       .Result = EFI_ACCESS_DENIED,
       .Calls = {LocatePostMessage(), Allocate(38), Allocate(18)},
       .Registered = KeptRegistered,
       .LiveAfter = {true, true}},
      // 0x105 only looks like 5 in its low byte; every bit of the type and the attribute goes through.
      {.Name = "WideTypeAndAttributePassUnchangedAndAllOnesIdMatches",
       .Table = {Entry(0xFFFFFFFF, 0x105, 0xFF, u"W0042", u"Fan ", u"slow")},
       .Request = 0xFFFFFFFF,
       .Calls = {LocatePostMessage(), Allocate(38), Allocate(18)},
       .Registered = ExpectedRegistration{0x105, 0xFFFFFFFF, 0xFF, u"W0042", u"W0042: Fan slow", 18, 38},
       .LiveAfter = {true, true}},
      {.Name = "IdZeroIsAnOrdinaryId",
       .Table = {Entry(0, 1, 0x10, u"Z0", u"zero", u"")},
       .Request = 0,
       // 10 + 2 + 6 + 6
       .Calls = {LocatePostMessage(), Allocate(24), Allocate(18)},
       .Registered = ExpectedRegistration{1, 0, 0x10, u"Z0", u"Z0: zero", 18, 24},
       .LiveAfter = {true, true}},
      {.Name = "DuplicateIdsRegisterOnlyTheLowerIndex",
       .Table = {Entry(0x10, 5, 0x11, u"D0001", u"first", u""), Entry(0x20, 3, 0x22, u"D0002", u"second", u""),
                 Entry(0x20, 5, 0x33, u"D0003", u"third", u"!")},
       .Request = 0x20,
       // 14 + 2 + 12 + 6; type 3, so nothing is released although the later duplicate is type 5
       .Calls = {LocatePostMessage(), Allocate(34), Allocate(18)},
       .Registered = ExpectedRegistration{3, 0x20, 0x22, u"D0002", u"D0002: second", 18, 34},
       .LiveAfter = {true, true}},
      {.Name = "UnknownIdRegistersNothingAndAsserts",
       .Table = {Transient, Kept},
       .Request = 0xA002,
       .Calls = {LocatePostMessage()},
       .Serial = NotFound},
      {.Name = "EmptyTableIsLikeAnUnknownId",
       .Table = {},
       .Request = 0xA001,
       .Calls = {LocatePostMessage()},
       .Serial = NotFound},
      {.Name = "EntriesBeyondTheCountAreNotExamined",
       .Table = {Transient, Kept},
       .Request = 0xB002,
       .Count = 1,
       .Calls = {LocatePostMessage()},
       .Serial = NotFound},
      {.Name = "UnknownIdReturnsTheTableFetchsWarning",
       .Table = {Transient},
       .Request = 0x1234,
       .TableStatus = EncodeWarning(3),
       .Result = EncodeWarning(3),
       .Calls = {LocatePostMessage()},
       .Serial = NotFound},
      {.Name = "FoundEntryReturnsAddPostMessagesStatusNotTheTableFetchs",
       .Table = {Kept},
       .Request = 0xB002,
       .TableStatus = EncodeWarning(3),
       .Calls = {LocatePostMessage(), Allocate(38), Allocate(18)},
       .Registered = KeptRegistered,
       .LiveAfter = {true, true}},
      {.Name = "EmptyTextAndTailLeaveIdColonBlank",
       .Table = {Entry(0x30, 1, 0, u"E0001", u"", u"")},
       .Request = 0x30,
       // 2 + 2 + 12 + 6
       .Calls = {LocatePostMessage(), Allocate(22), Allocate(18)},
       .Registered = ExpectedRegistration{1, 0x30, 0, u"E0001", u"E0001: ", 18, 22},
       .LiveAfter = {true, true}},
      {.Name = "EmptyIdTextStartsTheMessageWithColonBlank",
       .Table = {Entry(0x31, 1, 0, u"", u"Text", u"Tail")},
       .Request = 0x31,
       // 10 + 10 + 2 + 6
       .Calls = {LocatePostMessage(), Allocate(28), Allocate(18)},
       .Registered = ExpectedRegistration{1, 0x31, 0, u"", u": TextTail", 18, 28},
       .LiveAfter = {true, true}},
      {.Name = "EightCharacterIdFillsTheIdBufferExactly",
       .Table = {Entry(0x32, 5, 0, u"ABCDEFGH", u"x", u"y")},
       .Request = 0x32,
       // 4 + 4 + 18 + 6
       .Calls = {LocatePostMessage(), Allocate(32), Allocate(18), Free(0), Free(1)},
       .Registered = ExpectedRegistration{5, 0x32, 0, u"ABCDEFGH", u"ABCDEFGH: xy", 18, 32},
       .LiveAfter = {false, false}},
      {.Name = "SixtyEightByteMessageBufferOfWhichSixtyTwoAreUsed",
       .Table = {Entry(0x33, 1, 0, u"12345678", u"ABCDEFGHIJKLMNOPQRST", u"")},
       .Request = 0x33,
       .Calls = {LocatePostMessage(), Allocate(68), Allocate(18)},
       .Registered = ExpectedRegistration{1, 0x33, 0, u"12345678", u"12345678: ABCDEFGHIJKLMNOPQRST", 18, 68},
       .LiveAfter = {true, true}},
      {.Name = "NineCharacterIdGetsABufferThatHoldsItWhole",
       .Table = {Entry(0x34, 5, 0, NineCharacterId.c_str(), u"nine", u"")},
       .Request = 0x34,
       // 10 + 2 + 20 + 6; the ID buffer is StrSize of the ID, 20
       .Calls = {LocatePostMessage(), Allocate(38), Allocate(20), Free(0), Free(1)},
       .Registered = ExpectedRegistration{5, 0x34, 0, NineCharacterId, NineCharacterId + u": nine", 20, 38},
       .LiveAfter = {false, false}},
      {.Name = "ThousandCharacterIdIsHandedOnWhole",
       .Table = {Entry(0x35, 2, 0, ThousandCharacterId.c_str(), u"Thermal trip", u"")},
       .Request = 0x35,
       // 26 + 2 + 2002 + 6
       .Calls = {LocatePostMessage(), Allocate(2036), Allocate(2002)},
       .Registered =
           ExpectedRegistration{2, 0x35, 0, ThousandCharacterId, ThousandCharacterId + u": Thermal trip", 2002, 2036},
       .LiveAfter = {true, true}},
      {.Name = "NoServiceReturnsTheLookupErrorAndDoesNothingElse",
       .Table = {Transient},
       .Request = 0xA001,
       .ServiceInstalled = false,
       .Result = EFI_NOT_FOUND,
       .Calls = {LocatePostMessage("Not Found")}},
      {.Name = "FailingTableFetchReturnsItsStatusQuietly",
       .Table = {Transient},
       .Request = 0xA001,
       .TableStatus = EFI_NOT_READY,
       .Result = EFI_NOT_READY,
       .Calls = {LocatePostMessage()}},
      {.Name = "FailedMessageAllocationStopsBeforeTheIdBuffer",
       .Table = {Transient},
       .Request = 0xA001,
       .FailAllocation = 1,
       .Result = EFI_OUT_OF_RESOURCES,
       .Calls = {LocatePostMessage(), Allocate(58, "Out of Resources")},
       .Serial = Assertion(Library, "FinalMsg != ((void *) 0)")},
      // Type 2 would keep a registered message; an unregistered one must not leak.
      {.Name = "FailedIdAllocationReleasesTheMessage",
       .Table = {Kept},
       .Request = 0xB002,
       .FailAllocation = 2,
       .Result = EFI_OUT_OF_RESOURCES,
       .Calls = {LocatePostMessage(), Allocate(38), Allocate(18, "Out of Resources"), Free(0)},
       .LiveAfter = {false},
       .Serial = Assertion(Library, "FinalVormId != ((void *) 0)")},
      {.Name = "FailedReleaseIsReportedAndTheSecondReleaseStillMade",
       .Table = {Transient},
       .Request = 0xA001,
       .FailFree = 1,
       .Calls = {LocatePostMessage(), Allocate(58), Allocate(18), Free(0, "Invalid Parameter"), Free(1)},
       .Registered = TransientRegistered,
       .LiveAfter = {true, false},
       .Serial = Assertion("MemoryAllocationLib.cpp", "!EFI_ERROR (Status)")},
  };
}

// Registration alone: only the boot-services table is set up, as its start-up slot does.
class DriverRegisterPostMessageTest : public DriverTest {
 protected:
  // Calling this one constructor instead of Module.Start keeps the other slots and the driver's
  // entry out of the test, so the firmware log begins with the lookup made by the registration. A
  // fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    ASSERT_EQ(JORV_FN(Module, UefiBootServicesTableLibConstructor)(Image, Firmware.SystemTable()), EFI_SUCCESS);
  }

  // Calls the function inside the loaded module, which reaches the firmware through the table
  // captured in SetUp.
  EFI_STATUS Register(UINT32 MessageId) { return JORV_FN(Module, JorvRegisterPostMessage)(MessageId); }

  // Lookups fail until Install is called on it. Its Table may be replaced afterwards, and the next
  // registration sees the new entries.
  PostMessageService Service;
};

// GoogleTest builds a new fixture for each row, which lets the test address the log and the pool
// from their first element.
class RegistrationCaseTest : public DriverRegisterPostMessageTest, public ::testing::WithParamInterface<RegistrationCase> {};

// Sets up the service from the row, arms the faults, makes a single registration and then checks
// it from four sides: the firmware log, the arguments the service recorded, the pool blocks and
// the console.
TEST_P(RegistrationCaseTest, HandsOverExactlyWhatTheEntrySays) {
  const RegistrationCase &Case = GetParam();
  Service.Table = Case.Table;
  Service.Count = Case.Count;
  Service.TableStatus = Case.TableStatus;
  Service.AddStatus = Case.AddStatus;
  // Without the installation the driver's lookup ends in Not Found, and the service must stay
  // untouched.
  if (Case.ServiceInstalled) {
    ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
  }
  // Armed immediately before the call under test, so that the number in the row refers to the
  // driver's own allocations.
  if (Case.FailAllocation != 0) {
    Firmware.FailAllocation(Case.FailAllocation);
  }
  // A refused release leaves its block live: with 1, block 0 stays and block 1 is still freed,
  // hence {true, false} in that row.
  if (Case.FailFree != 0) {
    Firmware.FailFree(Case.FailFree);
  }

  // The only registration in this test, so the records examined below all stem from it.
  const EFI_STATUS Result = Register(Case.Request);

  // Compared as text, so that a mismatch shows readable statuses.
  EXPECT_EQ(Sim::StatusText(Result), Sim::StatusText(Case.Result));
  EXPECT_EQ(Firmware.CallTexts(), Case.Calls);
  // Found with no registration key, into a pointer of the driver's own.
  ASSERT_FALSE(Firmware.Calls().empty());
  // The lookup is made in every row, even where no service is installed, so it is the first entry
  // of the log.
  const Sim::ServiceCall &Lookup = Firmware.Calls().front();
  // LocateProtocol takes the GUID, the registration key and the address for the interface; the
  // indexes below depend on all three being recorded.
  ASSERT_EQ(Lookup.Args.size(), 3u);
  EXPECT_EQ(Lookup.Args[1], 0u);
  EXPECT_NE(Lookup.Args[2], 0u);

  // A located service is asked for its table exactly once, also when the fetch fails or the table
  // is empty.
  const bool Located = Case.ServiceInstalled;
  EXPECT_EQ(Service.TableRequests, Located ? 1u : 0u);
  if (Located) {
    ASSERT_FALSE(Service.Calls.empty());
    // Only the lookup may precede the first service call; an allocation made before the table is
    // read would show up here.
    EXPECT_EQ(FirstCalls(Firmware, Service.Calls.front().FirmwareCallsBefore),
              std::vector<std::string>{LocatePostMessage()});
  }

  // Fatal on a mismatch, because front() below needs an element.
  ASSERT_EQ(Service.Registrations.size(), Case.Registered ? 1u : 0u);
  if (Case.Registered) {
    const ExpectedRegistration &Want = *Case.Registered;
    const PostMessageService::Registration &Got = Service.Registrations.front();
    EXPECT_EQ(Got.MessageType, Want.MessageType);
    EXPECT_EQ(Got.MessageId, Want.MessageId);
    EXPECT_EQ(Got.Attribute, Want.Attribute);
    // The driver has to pass zero in both reserved arguments rather than whatever the variables
    // held.
    EXPECT_EQ(Got.Reserved1, 0u);
    EXPECT_EQ(Got.Reserved2, 0u);
    // The text is compared before the raw blocks, because a difference is easier to read here than
    // in bytes.
    EXPECT_EQ(Narrow(Got.IdString), Narrow(Want.IdText));
    EXPECT_EQ(Narrow(Got.MessageString), Narrow(Want.Message));
    // Zero-filled pool: after the text and its terminator every byte is 0, to the block's end.
    EXPECT_EQ(Got.IdBlock, ZeroPadded(Want.IdText, Want.IdBlockSize));
    // Covers the unused tail too: for Kept, 32 bytes of text and terminator, then zeros up to 38.
    EXPECT_EQ(Got.MessageBlock, ZeroPadded(Want.Message, Want.MessageBlockSize));
    // The message block is the first allocation, the ID copy the second; both handed over live.
    ASSERT_GE(Firmware.Pool().size(), 2u);
    // The service must receive the allocated blocks themselves. For types other than 5 it keeps
    // these very addresses, and for type 5 the later releases apply to them.
    EXPECT_EQ(Got.Message, Firmware.Pool()[0].Address);
    EXPECT_EQ(Got.IdText, Firmware.Pool()[1].Address);
    // The first three calls are the lookup and the two allocations, so the strings were handed
    // over before any release. A row that sets Registered must therefore list at least three
    // calls.
    EXPECT_EQ(FirstCalls(Firmware, Got.FirmwareCallsBefore),
              (std::vector<std::string>(Case.Calls.begin(), Case.Calls.begin() + 3)));
  }

  // The pool also lists released blocks, so the position of a value is the allocation number used
  // by Free.
  std::vector<bool> LiveAfter;
  for (const Sim::PoolBlock &Block : Firmware.Pool()) {
    EXPECT_EQ(Block.Type, EfiBootServicesData);
    LiveAfter.push_back(Block.Live);
  }
  EXPECT_EQ(LiveAfter, Case.LiveAfter);

  // An empty expectation is checked as well: a quiet failure, such as a failing table fetch, must
  // print nothing.
  EXPECT_EQ(Serial(), Case.Serial);
  ExpectStopsFor(Case.Serial);
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(DriverRegistration, RegistrationCaseTest, ::testing::ValuesIn(Cases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Nothing is cached: each call locates the service and fetches its table again.
TEST_F(DriverRegisterPostMessageTest, ReadsTheTableAnewOnEveryCall) {
  Service.Table = {Entry(0x40, 1, 0x01, u"R0001", u"old", u"")};
  ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
  ASSERT_EQ(Register(0x40), EFI_SUCCESS);

  // The requested ID moves from index 0 to index 1 and changes its type and text, so a remembered
  // table, index or entry would produce a different registration.
  Service.Table = {Entry(0x41, 1, 0x02, u"R0002", u"other", u""), Entry(0x40, 2, 0x03, u"R0003", u"new", u"er")};
  ASSERT_EQ(Register(0x40), EFI_SUCCESS);

  EXPECT_EQ(Service.TableRequests, 2u);
  // Counts the name in the printed list of calls, since the log also contains the allocations of
  // both registrations.
  EXPECT_EQ(CountOf(::testing::PrintToString(Firmware.CallNames()), "LocateProtocol"), 2u);
  ASSERT_EQ(Service.Registrations.size(), 2u);
  EXPECT_EQ(Narrow(Service.Registrations[0].MessageString), "R0001: old");
  // "new" and the tail "er" are joined without a separator.
  EXPECT_EQ(Narrow(Service.Registrations[1].MessageString), "R0003: newer");
  EXPECT_EQ(Service.Registrations[1].MessageType, 2u);
  EXPECT_EQ(Service.Registrations[1].Attribute, 0x03);
  EXPECT_EQ(Com1(), "");
}

// A failed lookup must not be remembered: the same request returns Not Found at first and succeeds
// once the service exists.
TEST_F(DriverRegisterPostMessageTest, FindsAServiceInstalledAfterAnEarlierCallFailed) {
  Service.Table = {Kept};
  EXPECT_EQ(Register(0xB002), EFI_NOT_FOUND);
  ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
  EXPECT_EQ(Register(0xB002), EFI_SUCCESS);

  ASSERT_EQ(Service.Registrations.size(), 1u);
  EXPECT_EQ(Narrow(Service.Registrations[0].MessageString), "W0042: Fan slow");
  // The failed call contributes only its lookup. The later one ends after two allocations, because
  // type 2 leaves both blocks with the service.
  EXPECT_THAT(Firmware.CallTexts(), ElementsAre(LocatePostMessage("Not Found"), LocatePostMessage(), Allocate(38),
                                                Allocate(18)));
}

}  // namespace
