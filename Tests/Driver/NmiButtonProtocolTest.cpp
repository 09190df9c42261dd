// SPDX-License-Identifier: MIT
// The NMI-button protocol of the started driver, as another driver finds and calls it.
#include "Driver/DriverTest.h"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

using namespace DriverTests;
using ::testing::ElementsAre;

namespace {

// These names go to Assertion as the source file that the expected message reports.
constexpr const char *Driver = "JorvNmiButtonDxe.cpp";
constexpr const char *Library = "JorvRegisterPostMessageDxeLib.cpp";

JORV_NMI_BUTTON_PROTOCOL *Located(Sim::SimFirmware &Firmware, EFI_HANDLE Handle) {
  return static_cast<JORV_NMI_BUTTON_PROTOCOL *>(Firmware.FindProtocol(Handle, NmiButtonGuid));
}

class DriverNmiButtonTest : public DriverTest {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can use NmiButton
  // without checking it for null.
  void SetUp() override {
    ASSERT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);
    const std::vector<EFI_HANDLE> Handles = Firmware.HandlesWith(NmiButtonGuid);
    ASSERT_EQ(Handles.size(), 1u);
    NmiButton = Located(Firmware, Handles.front());
    ASSERT_NE(NmiButton, nullptr);
    ASSERT_EQ(Com1(), "") << "a clean start reports nothing";
    // The log and the trace are emptied last, so the tests see only what their own calls cause.
    Firmware.ClearCalls();
    Platform.Bus.ClearTrace();
  }

  JORV_NMI_BUTTON_PROTOCOL *NmiButton = nullptr;
  // Declared but not installed, so the driver starts without a POST-message service and a test
  // decides when one appears.
  PostMessageService Service;
};

TEST_F(DriverNmiButtonTest, GetInfoReturnsTheInformationWordOnEveryCall) {
  EXPECT_EQ(NmiButton->GetInfo(NmiButton), InformationWord);
  EXPECT_EQ(NmiButton->GetInfo(NmiButton), InformationWord);
  EXPECT_EQ(NmiButton->GetInfo(NmiButton), InformationWord);
  // The word comes from the driver's own record, so a call needs no firmware service and no port
  // access.
  EXPECT_TRUE(Firmware.Calls().empty());
  EXPECT_TRUE(Platform.Bus.Accesses().empty());
}

// Another agent holding the interface finds the record around it: "SIG1" zero-extended at offset
// 0, 24 bytes before the interface, the information word at 8 and the new handle at 16.
TEST_F(DriverNmiButtonTest, InstalledRecordCarriesItsSignature24BytesBeforeTheInterface) {
  // The fields are copied from fixed byte offsets and not through a struct, because the layout
  // itself is what other agents depend on.
  const auto *Record = reinterpret_cast<const UINT8 *>(NmiButton) - 24;
  UINT64 Signature = 0;
  UINT32 Info = 0;
  EFI_HANDLE Handle = nullptr;
  std::memcpy(&Signature, Record, sizeof(Signature));
  std::memcpy(&Info, Record + 8, sizeof(Info));
  std::memcpy(&Handle, Record + 16, sizeof(Handle));
  // The letters are stored with the first one lowest: 53 for S, 49 for I, 47 for G and 31 for 1
  // give 0x31474953.
  EXPECT_EQ(Signature, 0x31474953u);
  // The explicit length of 8 is needed on the expected side, since a string built from the literal
  // alone would end at its first zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Record), 8), std::string("SIG1\0\0\0\0", 8));
  EXPECT_EQ(Info, InformationWord);
  EXPECT_EQ(Handle, Firmware.HandlesWith(NmiButtonGuid).front());
}

// Laid out like the driver's record, so a reader that skips the check would find Info here.
struct ForeignRecord {
  // The signature takes bytes 0 to 7, Info 8 to 11 with four bytes of padding, Handle 16 to 23, so
  // Interface falls at 24, the distance the driver steps back.
  UINTN Signature;
  UINT32 Info;
  EFI_HANDLE Handle;
  JORV_NMI_BUTTON_PROTOCOL Interface;
};

struct ForeignCase {
  const char *Name;
  UINTN Signature;
};

class ForeignInterfaceTest : public DriverNmiButtonTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignInterfaceTest, GetInfoReportsTheBadRecordAndReturnsZero) {
  // 0x5EC0DE42 would be returned if the signature were not checked. The interface is a copy of the
  // installed one, so only the record around it is foreign.
  ForeignRecord Record{GetParam().Signature, 0x5EC0DE42, nullptr, *NmiButton};

  // The function is the installed driver's, while This points into the foreign record. The
  // assertion does not end the call here, so it must still come back, and with 0.
  EXPECT_EQ(NmiButton->GetInfo(&Record.Interface), 0u);

  const std::string Expected = Assertion(Driver, "CR has Bad Signature");
  EXPECT_EQ(Serial(), Expected);
  ExpectStopsFor(Expected);
  EXPECT_EQ(NmiButton->GetInfo(NmiButton), InformationWord) << "the installed instance is unharmed";
}

// The first row differs from the real signature in one byte, 0x32474953 against 0x31474953.
INSTANTIATE_TEST_SUITE_P(DriverNmiButton, ForeignInterfaceTest,
                         ::testing::Values(ForeignCase{"WrongSignature", SIGNATURE_32('S', 'I', 'G', '2')},
                                           // "SIG1" in the low half only: the signature is a full UINTN
                                           ForeignCase{"SignatureWithUpperBitsSet", 0x0000000131474953},
                                           ForeignCase{"ZeroSignature", 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Registrations is the number of messages that reach the service, and Serial the exact text
// expected from assertions, empty where the failure is passed over silently.
struct ReportCase {
  const char *Name;
  std::function<void(PostMessageService &, Sim::SimFirmware &)> Arrange;
  size_t Registrations;
  std::string Serial;
};

// All 32 bits of the ID are set, so losing any of them on the way would show. The text comes in
// two parts that must be joined.
const POST_MESSAGE_ENTRY Wanted = Entry(0xFFFFFFFF, 5, 0x7E, u"N0001", u"NMI ", u"button");

// The function returns void because ASSERT_EQ needs that, and a failed assertion leaves only this
// helper, not the test that called it.
void Installed(PostMessageService &Service, Sim::SimFirmware &Firmware) {
  Service.Table = {Wanted};
  ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
}

class ReportPostMessageTest : public DriverNmiButtonTest, public ::testing::WithParamInterface<ReportCase> {};

// The caller always gets EFI_SUCCESS, whatever the registration behind it did.
TEST_P(ReportPostMessageTest, ReturnsSuccessWhateverTheRegistrationDid) {
  GetParam().Arrange(Service, Firmware);

  EXPECT_EQ(Sim::StatusText(NmiButton->ReportPostMessage(NmiButton, 0xFFFFFFFF)), "Success");

  // Fatal on a mismatch, because the checks below index the first registration.
  ASSERT_EQ(Service.Registrations.size(), GetParam().Registrations);
  if (GetParam().Registrations != 0) {
    EXPECT_EQ(Service.Registrations[0].MessageId, 0xFFFFFFFFu) << "the ID goes through unchanged";
    // The registered string is made of the ID text, a colon and a space, then Text and TextTail:
    // N0001, NMI and button become one line.
    EXPECT_EQ(Narrow(Service.Registrations[0].MessageString), "N0001: NMI button");
  }
  EXPECT_EQ(Serial(), GetParam().Serial);
  ExpectStopsFor(GetParam().Serial);
  EXPECT_TRUE(Firmware.LiveBlocks().empty()) << "a type-5 message or a failed one leaves nothing allocated";
}

INSTANTIATE_TEST_SUITE_P(
    DriverNmiButton, ReportPostMessageTest,
    ::testing::Values(
        ReportCase{"Registered", Installed, 1, ""},
        ReportCase{"NoService", [](PostMessageService &, Sim::SimFirmware &) {}, 0, ""},
        ReportCase{"TableFetchFails",
                   [](PostMessageService &Service, Sim::SimFirmware &Firmware) {
                     // The service is installed in full first and only then told to fail, so it
                     // can be located and the failure comes from the table fetch alone.
                     Installed(Service, Firmware);
                     Service.TableStatus = EFI_DEVICE_ERROR;
                   },
                   0, ""},
        ReportCase{"UnknownId",
                   [](PostMessageService &Service, Sim::SimFirmware &Firmware) {
                     Installed(Service, Firmware);
                     // This ID differs from the requested one in the lowest bit only. The table is
                     // fetched but holds no match, which the library reports with an assertion.
                     Service.Table = {Entry(0xFFFFFFFE, 5, 0, u"N0002", u"near", u"miss")};
                   },
                   0, Assertion(Library, "IsMessageFound")},
        ReportCase{"AddPostMessageFails",
                   [](PostMessageService &Service, Sim::SimFirmware &Firmware) {
                     Installed(Service, Firmware);
                     // One registration is still expected, as the service is called and then
                     // refuses. Its status does not reach the caller.
                     Service.AddStatus = EFI_OUT_OF_RESOURCES;
                   },
                   1, ""},
        ReportCase{"MessageAllocationFails",
                   [](PostMessageService &Service, Sim::SimFirmware &Firmware) {
                     Installed(Service, Firmware);
                     // The first allocation of a report is for the message text, as the asserted
                     // expression shows.
                     Firmware.FailAllocation(1);
                   },
                   0, Assertion(Library, "FinalMsg != ((void *) 0)")},
        ReportCase{"IdAllocationFails",
                   [](PostMessageService &Service, Sim::SimFirmware &Firmware) {
                     Installed(Service, Firmware);
                     // The second allocation is for the ID string. By then the message block
                     // exists, so the check for live blocks proves that it is freed on this path
                     // too.
                     Firmware.FailAllocation(2);
                   },
                   0, Assertion(Library, "FinalVormId != ((void *) 0)")}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// `This` plays no part in a report.
TEST_F(DriverNmiButtonTest, ReportPostMessageIgnoresThis) {
  Installed(Service, Firmware);
  EXPECT_EQ(NmiButton->ReportPostMessage(nullptr, 0xFFFFFFFF), EFI_SUCCESS);
  EXPECT_EQ(Service.Registrations.size(), 1u);
  EXPECT_EQ(Com1(), "");
}

TEST_F(DriverNmiButtonTest, FindsAPostMessageServiceInstalledAfterStartUp) {
  // With no service installed this report finds nothing, yet succeeds. The miss must not be
  // remembered, or the second report would not reach the service installed below.
  EXPECT_EQ(NmiButton->ReportPostMessage(NmiButton, 0xFFFFFFFF), EFI_SUCCESS);
  Installed(Service, Firmware);
  EXPECT_EQ(NmiButton->ReportPostMessage(NmiButton, 0xFFFFFFFF), EFI_SUCCESS);

  ASSERT_EQ(Service.Registrations.size(), 1u);
  EXPECT_EQ(Narrow(Service.Registrations[0].IdString), "N0001");
  // The first LocateProtocol is the report that found nothing. The second report locates again,
  // allocates its two strings and frees both after registration.
  EXPECT_THAT(Firmware.CallNames(), ElementsAre("LocateProtocol", "LocateProtocol", "AllocatePool", "AllocatePool",
                                                "FreePool", "FreePool"));
  EXPECT_EQ(Com1(), "");
}

// Firmware loading the image twice: two copies side by side, each with its own state.
class DriverSecondInstanceTest : public DriverTest {
 protected:
  // A separate copy of the same variant with globals of its own, so nothing the first copy stored
  // is visible to it except through the firmware's protocol database.
  Sim::LoadedModule SecondCopy{"JorvNmiButtonDxe"};
  EFI_HANDLE SecondImage = Firmware.CreateImageHandle();
};

TEST_F(DriverSecondInstanceTest, SecondCopyReportsTheFirstAndInstallsItsOwnInstanceOnANewHandle) {
  ASSERT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);
  const std::vector<EFI_HANDLE> First = Firmware.HandlesWith(NmiButtonGuid);
  ASSERT_EQ(First.size(), 1u);
  JORV_NMI_BUTTON_PROTOCOL *FirstInstance = Located(Firmware, First[0]);
  ASSERT_EQ(Com1(), "");

  size_t InstancesAtBreakpoint = 0;
  // The hook counts the instances while the assertion is being reported. A count taken after Start
  // would already include the second instance and say nothing about the order.
  Platform.OnBreakpoint = [&] { InstancesAtBreakpoint = Firmware.HandlesWith(NmiButtonGuid).size(); };
  Firmware.ClearCalls();
  // An instance that is already there is reported but is no reason to refuse, so start-up still
  // succeeds.
  EXPECT_EQ(SecondCopy.Start(SecondImage, Firmware.SystemTable()), EFI_SUCCESS);

  const std::string Expected = Assertion(Driver, "&gJorvNmiButtonProtocolGuid already installed in database");
  EXPECT_EQ(Serial(), Expected);
  ExpectStopsFor(Expected);
  EXPECT_EQ(InstancesAtBreakpoint, 1u) << "reported before the second instance is installed";

  const std::vector<EFI_HANDLE> Both = Firmware.HandlesWith(NmiButtonGuid);
  ASSERT_EQ(Both.size(), 2u);
  EXPECT_EQ(Both[0], First[0]);
  // The interface goes on a handle created for it, not on the image handle of either copy.
  EXPECT_NE(Both[1], Image);
  EXPECT_NE(Both[1], SecondImage);
  JORV_NMI_BUTTON_PROTOCOL *SecondInstance = Located(Firmware, Both[1]);
  ASSERT_NE(SecondInstance, nullptr);
  EXPECT_EQ(Located(Firmware, Both[0]), FirstInstance);
  EXPECT_NE(SecondInstance, FirstInstance);
  EXPECT_NE(SecondInstance->GetInfo, FirstInstance->GetInfo) << "each copy installs its own code";

  EXPECT_EQ(FirstInstance->GetInfo(FirstInstance), InformationWord);
  EXPECT_EQ(SecondInstance->GetInfo(SecondInstance), InformationWord);
  // The one breakpoint is the assertion from the second start, so the two GetInfo calls just above
  // added none.
  EXPECT_EQ(Platform.Breakpoints(), 1u) << "each instance passes its own record check";

  // The debug-mask protocol, in contrast, goes on the image handle of each copy, and the two
  // interfaces are different objects.
  EXPECT_NE(Firmware.FindProtocol(Image, DebugMaskGuid), nullptr);
  EXPECT_NE(Firmware.FindProtocol(SecondImage, DebugMaskGuid), nullptr);
  EXPECT_NE(Firmware.FindProtocol(SecondImage, DebugMaskGuid), Firmware.FindProtocol(Image, DebugMaskGuid));
}

}  // namespace
