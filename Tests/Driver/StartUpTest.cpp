// SPDX-License-Identifier: MIT
// The whole driver started as the firmware starts it: the order of its start-up slots, the
// service tables it captures, the protocols it leaves behind, and what happens when a slot, the
// NMI-button installation or the clean-up fails.
#include "Driver/DriverTest.h"
#include "Serial/SerialTraces.h"

#include <Protocol/DebugMask.h>

#include <gmock/gmock.h>

#include <cstring>

using namespace DriverTests;
using namespace SerialTraces;

namespace {

// Named by the assertions on the results of slots and of the clean-up. A check inside a table
// library's constructor names that library's file instead.
constexpr const char *Frame = "ModuleLists.cpp";

// Handle 1 is how the log shows the image handle, which slot 1 passes for the debug mask.
const std::string InstallDebugMask = "InstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341)";
const std::string UninstallDebugMask =
    "UninstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341)";
const std::string InstallDebugMaskOnNewHandle =
    "InstallMultipleProtocolInterfaces(new handle, 4C8A2451-C207-405B-9694-99EA13251341)";
// A new handle even when the image handle is valid, because the entry does not put this protocol
// on the image.
const std::string InstallNmiButton = "InstallMultipleProtocolInterfaces(new handle, 7CF2676E-401B-41C7-847D-9466AFB8CC35)";
// 31 is TPL_HIGH_LEVEL; the result 4, TPL_APPLICATION, is the level that was in force before.
const std::string RaiseToHigh = "RaiseTPL(31) -> 4";
// Must give back the level returned by the raise, or the rest of the start would run at the wrong
// priority.
const std::string RestoreToApplication = "RestoreTPL(4)";
// Not Found is the normal answer here: the entry looks for an existing instance and then installs
// its own.
const std::string LookForNmiButton = "LocateProtocol(7CF2676E-401B-41C7-847D-9466AFB8CC35, null) -> Not Found";

// Completes a call's text with the status it returned. The two TPL texts are used without it,
// since one already contains its result and the other has none.
std::string Returns(const std::string &Call, const std::string &Status = "Success") { return Call + " -> " + Status; }

// The service calls of a start in which nothing fails.
const std::vector<std::string> CleanStartCalls = {Returns(InstallDebugMask), RaiseToHigh, RestoreToApplication,
                                                  LookForNmiButton, Returns(InstallNmiButton)};

// A status to inject into one kind of call. The GUID is needed besides the service name, because
// the debug mask and the NMI button are installed through the same service and must be able to
// fail separately.
struct Failure {
  const char *Service;
  EFI_GUID Guid;
  EFI_STATUS Status;
};

// One start of the driver: what is set up beforehand, then what must be seen afterwards. The
// defaults describe the clean start, which is why that row gives only a name; the other rows state
// their differences in declaration order.
struct StartUpCase {
  const char *Name;
  // Selects the module to load. It is read while the fixture is being constructed, so the test
  // body cannot change it any more.
  const char *Variant = "JorvNmiButtonDxe";
  // With 0x80000000, the DEBUG_ERROR bit of EDK II, a failed status check first prints a line with
  // the status. With 0 only the assertion line appears.
  UINT32 CmosErrorLevel = 0;
  // Applied to each matching call, not only to the first.
  std::vector<Failure> Failures = {};
  bool NoRuntimeServices = false;
  bool NullImageHandle = false;

  EFI_STATUS Result = EFI_SUCCESS;
  std::vector<std::string> Calls = CleanStartCalls;
  std::string Serial = {};
  // When empty, the number is counted from Serial. The rows without a serial base must give it,
  // because their text is empty although the driver stops once.
  std::optional<unsigned> Stops = {};  // when the console drops the assertion lines
  bool NmiButtonInstalled = true;
  // False also for the null image handle: the mask is installed then, but on a handle made by the
  // firmware.
  bool DebugMaskOnImage = true;

  friend void PrintTo(const StartUpCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

// The rows follow one rule: a failing slot is reported and the start goes on, while an error from
// the entry runs the clean-up and is returned. The clean-up removes the debug mask, so rows with
// an entry error expect it gone unless the removal itself fails.
std::vector<StartUpCase> Cases() {
  // Used for slot 1 and for the clean-up, which both check an EFI status.
  const std::string SlotFailed = Assertion(Frame, "!EFI_ERROR (Status)");
  // The serial initialiser returns a RETURN_STATUS, so its check has a different expression in the
  // text.
  const std::string SerialFailed = Assertion(Frame, "!RETURN_ERROR (Status)");
  return {
      {.Name = "CleanStart"},
      {.Name = "ErrorLevelInstallationFailsAndStartUpGoesOn",
       .Failures = {{"InstallMultipleProtocolInterfaces", DebugMaskGuid, EFI_OUT_OF_RESOURCES}},
       .Calls = {Returns(InstallDebugMask, "Out of Resources"), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton)},
       .Serial = SlotFailed,
       .DebugMaskOnImage = false},
      {.Name = "ErrorLevelInstallationFailsReportedWithStatusAtErrorLevel",
       .CmosErrorLevel = 0x80000000,
       .Failures = {{"InstallMultipleProtocolInterfaces", DebugMaskGuid, EFI_OUT_OF_RESOURCES}},
       .Calls = {Returns(InstallDebugMask, "Out of Resources"), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton)},
       .Serial = "\r\nASSERT_EFI_ERROR (Status = Out of Resources)\r\n" + SlotFailed,
       .DebugMaskOnImage = false},
      {.Name = "SerialHookFailsAndStartUpGoesOn", .Variant = "JorvNmiButtonDxe_HookFails", .Serial = SerialFailed},
      {.Name = "SerialHookFailsReportedWithStatusAtErrorLevel",
       .Variant = "JorvNmiButtonDxe_HookFails",
       .CmosErrorLevel = 0x80000000,
       .Serial = "\r\nASSERT_RETURN_ERROR (Status = Aborted)\r\n" + SerialFailed},
      // With no serial base the console drops every text; only the stop shows.
      {.Name = "NoSerialBaseAndStartUpGoesOn", .Variant = "JorvNmiButtonDxe_NoSerialBase", .Stops = 1},
      {.Name = "NoSerialBaseAtErrorLevel",
       .Variant = "JorvNmiButtonDxe_NoSerialBase",
       .CmosErrorLevel = 0x80000000,
       .Stops = 1},
      {.Name = "NoRuntimeServicesIsReportedAndStartUpGoesOn",
       .NoRuntimeServices = true,
       .Serial = Assertion("UefiRuntimeServicesTableLib.cpp", "gRT != ((void *) 0)")},
      // Slot 1 gets no handle to install on, so the firmware makes one for the debug mask.
      {.Name = "NullImageHandleIsReportedAndStartUpGoesOn",
       .NullImageHandle = true,
       .Calls = {Returns(InstallDebugMaskOnNewHandle), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton)},
       .Serial = Assertion("UefiBootServicesTableLib.cpp", "gImageHandle != ((void *) 0)"),
       .DebugMaskOnImage = false},
      {.Name = "NmiButtonInstallationFailsRunsTheCleanUp",
       .Failures = {{"InstallMultipleProtocolInterfaces", NmiButtonGuid, EFI_OUT_OF_RESOURCES}},
       .Result = EFI_OUT_OF_RESOURCES,
       .Calls = {Returns(InstallDebugMask), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton, "Out of Resources"), Returns(UninstallDebugMask)},
       .NmiButtonInstalled = false,
       .DebugMaskOnImage = false},
      {.Name = "NmiButtonInstallationErrorIsReturnedUnchanged",
       .Failures = {{"InstallMultipleProtocolInterfaces", NmiButtonGuid, EncodeError(0x2A)}},
       .Result = EncodeError(0x2A),
       .Calls = {Returns(InstallDebugMask), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton, "0x800000000000002A"), Returns(UninstallDebugMask)},
       .NmiButtonInstalled = false,
       .DebugMaskOnImage = false},
      // Only an error status counts as a failed entry.
      {.Name = "NmiButtonInstallationWarningIsReturnedWithoutCleanUp",
       .Failures = {{"InstallMultipleProtocolInterfaces", NmiButtonGuid, EncodeWarning(4)}},
       .Result = EncodeWarning(4),
       .Calls = {Returns(InstallDebugMask), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton, "0x4")},
       .NmiButtonInstalled = false},
      {.Name = "FailingCleanUpIsReportedAndTheEntryStatusStillReturned",
       .Failures = {{"InstallMultipleProtocolInterfaces", NmiButtonGuid, EFI_OUT_OF_RESOURCES},
                    {"UninstallMultipleProtocolInterfaces", DebugMaskGuid, EFI_ACCESS_DENIED}},
       .Result = EFI_OUT_OF_RESOURCES,
       .Calls = {Returns(InstallDebugMask), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton, "Out of Resources"), Returns(UninstallDebugMask, "Access Denied")},
       .Serial = SlotFailed,
       .NmiButtonInstalled = false},
      {.Name = "FailingCleanUpReportedWithItsOwnStatusAtErrorLevel",
       .CmosErrorLevel = 0x80000000,
       .Failures = {{"InstallMultipleProtocolInterfaces", NmiButtonGuid, EFI_OUT_OF_RESOURCES},
                    {"UninstallMultipleProtocolInterfaces", DebugMaskGuid, EFI_ACCESS_DENIED}},
       .Result = EFI_OUT_OF_RESOURCES,
       .Calls = {Returns(InstallDebugMask), RaiseToHigh, RestoreToApplication, LookForNmiButton,
                 Returns(InstallNmiButton, "Out of Resources"), Returns(UninstallDebugMask, "Access Denied")},
       .Serial = "\r\nASSERT_EFI_ERROR (Status = Access Denied)\r\n" + SlotFailed,
       .NmiButtonInstalled = false},
  };
}

// EFI_GUID is 16 bytes without padding (4 + 2 + 2 + 8), so comparing the bytes compares the
// fields.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

// Returns the first logged call of that service whose first GUID matches, or null. The pointer
// refers to an entry of the log, so the test asks for it only after the driver has finished its
// calls.
const Sim::ServiceCall *FindCall(const Sim::SimFirmware &Firmware, const std::string &Service, const EFI_GUID &Guid) {
  for (const Sim::ServiceCall &Call : Firmware.Calls()) {
    // The test for an empty list has to come before front(), which requires an element.
    if (Call.Service == Service && !Call.Guids.empty() && SameGuid(Call.Guids.front(), Guid)) {
      return &Call;
    }
  }
  return nullptr;
}

class StartUpCaseTest : public DriverTest, public ::testing::WithParamInterface<StartUpCase> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already be
  // used for the base class.
  StartUpCaseTest() : DriverTest(GetParam().Variant) {}
};

// Prepares CMOS, the system table and the faults, runs the start once, and then checks the log,
// the console, the captured globals, the handle database and finally the arguments of the
// installations.
TEST_P(StartUpCaseTest, RunsEverySlotAndTheEntryAndReturnsTheEntrysStatus) {
  const StartUpCase &Case = GetParam();
  // Has to precede the start, because slot 1 reads the level from CMOS during it.
  SetCmosLevel(Case.CmosErrorLevel);
  if (Case.NoRuntimeServices) {
    Firmware.SystemTable()->RuntimeServices = nullptr;
  }
  // A returned status takes the place of the call, so even the warning row ends without the
  // protocol installed; an empty result lets the call run. Case is captured by reference, which is
  // valid because the parameter outlives the test.
  Firmware.Fault = [&Case](const Sim::ServiceCall &Call) -> std::optional<EFI_STATUS> {
    for (const Failure &Each : Case.Failures) {
      if (Call.Service == Each.Service && !Call.Guids.empty() && SameGuid(Call.Guids.front(), Each.Guid)) {
        return Each.Status;
      }
    }
    return std::nullopt;
  };

  const EFI_HANDLE ImageHandle = Case.NullImageHandle ? nullptr : Image;

  const EFI_STATUS Result = Module.Start(ImageHandle, Firmware.SystemTable());

  EXPECT_EQ(Sim::StatusText(Result), Sim::StatusText(Case.Result));
  EXPECT_EQ(Firmware.CallTexts(), Case.Calls);
  EXPECT_EQ(Serial(), Case.Serial);
  // Only the assertion line contains "ASSERT [". The status line begins with "ASSERT_EFI_ERROR" or
  // "ASSERT_RETURN_ERROR" and is not counted, so a report of two lines still means one stop.
  const unsigned Stops = Case.Stops.value_or(static_cast<unsigned>(CountOf(Case.Serial, "ASSERT [")));
  EXPECT_EQ(Platform.Breakpoints(), Stops);
  // Each stop writes one diagnostic code. The parentheses matter: (1, 0xD2) is a single element
  // 0xD2, whereas braces would make a list of two.
  EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>(Stops, 0xD2));

  // Slots 3 and 4 run whatever failed before them.
  EXPECT_EQ(Global<EFI_HANDLE>("gImageHandle"), ImageHandle);
  EXPECT_EQ(Global<EFI_SYSTEM_TABLE *>("gST"), Firmware.SystemTable());
  EXPECT_EQ(Global<EFI_BOOT_SERVICES *>("gBS"), Firmware.BootServices());
  // The slot stores the pointer even when it is null and reports it, so the expected value follows
  // the row.
  EXPECT_EQ(Global<EFI_RUNTIME_SERVICES *>("gRT"), Case.NoRuntimeServices ? nullptr : Firmware.RuntimeServices());

  const std::vector<EFI_HANDLE> NmiHandles = Firmware.HandlesWith(NmiButtonGuid);
  // Fatal, because front() is used below whenever an instance is expected.
  ASSERT_EQ(NmiHandles.size(), Case.NmiButtonInstalled ? 1u : 0u);
  if (Case.NmiButtonInstalled) {
    EXPECT_NE(NmiHandles.front(), Image) << "the NMI-button protocol gets a handle of its own";
  }
  // Searched on the image handle alone; the list of all handles below shows whether the mask is
  // somewhere else.
  const auto *DebugMask = static_cast<const EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskGuid));
  EXPECT_EQ(DebugMask != nullptr, Case.DebugMaskOnImage);
  const std::vector<EFI_HANDLE> DebugMaskHandles = Firmware.HandlesWith(DebugMaskGuid);
  // The single instance must sit on a handle other than Image, which was not passed to the driver
  // in this row.
  if (Case.NullImageHandle) {
    ASSERT_EQ(DebugMaskHandles.size(), 1u);
    EXPECT_NE(DebugMaskHandles.front(), Image);
  } else {
    EXPECT_EQ(DebugMaskHandles.size(), Case.DebugMaskOnImage ? 1u : 0u);
  }

  // Both installations end their lists with a null; the clean-up names the very instance that
  // slot 1 installed, on the image handle.
  const Sim::ServiceCall *Install = FindCall(Firmware, "InstallMultipleProtocolInterfaces", DebugMaskGuid);
  // Both attempts are logged even when they fail, so neither pointer may be null in any row.
  const Sim::ServiceCall *NmiInstall = FindCall(Firmware, "InstallMultipleProtocolInterfaces", NmiButtonGuid);
  ASSERT_NE(Install, nullptr);
  ASSERT_NE(NmiInstall, nullptr);
  // Four arguments: the address of the handle, the GUID, the interface and the null that ends the
  // list.
  ASSERT_EQ(Install->Args.size(), 4u);
  EXPECT_EQ(Install->Args[3], 0u);
  ASSERT_EQ(NmiInstall->Args.size(), 4u);
  EXPECT_EQ(NmiInstall->Args[3], 0u);
  if (Case.NmiButtonInstalled) {
    // The pointer passed to the service must be the one that a later lookup of the protocol
    // returns.
    EXPECT_EQ(reinterpret_cast<void *>(NmiInstall->Args[2]), Firmware.FindProtocol(NmiHandles.front(), NmiButtonGuid));
  }
  // Skipped where no clean-up ran; the comparison of the whole log above already settles whether
  // it should have. Uninstalling takes the handle itself where installing takes its address, so
  // the first argument is compared with Image and not with Install->Args[0].
  if (const Sim::ServiceCall *Uninstall = FindCall(Firmware, "UninstallMultipleProtocolInterfaces", DebugMaskGuid)) {
    EXPECT_EQ(Uninstall->Args, (std::vector<UINT64>{reinterpret_cast<UINT64>(Image), Install->Args[1], Install->Args[2], 0}));
  }
  // Neither a successful nor a failed start may leave pool memory allocated.
  EXPECT_TRUE(Firmware.LiveBlocks().empty());
}

INSTANTIATE_TEST_SUITE_P(DriverStartUp, StartUpCaseTest, ::testing::ValuesIn(Cases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Fixture for the tests without parameters, which run the module that DriverTest loads by default.
class DriverStartUpTest : public DriverTest {};

// Slot 1's CMOS lookup, then slot 2's routing, baud selection and UART programming; the NMI-button
// entry touches no port.
TEST_F(DriverStartUpTest, SlotsRunInOrderAndTheTablesAreCapturedAfterTheSerialConsole) {
  Platform.Rtc.Set(CmosSerialSettings, 0x04);  // 19200 baud: divisor 6, so both UARTs are programmed

  // State sampled at one port access, used to place the accesses relative to the firmware calls.
  struct Moment {
    size_t CallsSoFar;
    EFI_BOOT_SERVICES *BootServices;
  };
  std::vector<Moment> AtEachAccess;
  // This hook and the next capture local variables by reference, so they must not run after the
  // test body has ended.
  Platform.Bus.Observer = [&](const Sim::PortAccess &) {
    AtEachAccess.push_back({Firmware.Calls().size(), Global<EFI_BOOT_SERVICES *>("gBS")});
  };
  std::vector<std::pair<std::string, bool>> TablesAtCall;
  // Used only as a probe: it always returns an empty result, so no call fails. It sees the two
  // installations and the lookup but not the TPL calls, hence three records below against five
  // calls in the log.
  Firmware.Fault = [&](const Sim::ServiceCall &Call) -> std::optional<EFI_STATUS> {
    // True only if all four globals are set at that moment; a single one captured late makes the
    // record false.
    TablesAtCall.push_back({Call.Service, Global<EFI_HANDLE>("gImageHandle") == Image &&
                                              Global<EFI_SYSTEM_TABLE *>("gST") == Firmware.SystemTable() &&
                                              Global<EFI_BOOT_SERVICES *>("gBS") == Firmware.BootServices() &&
                                              Global<EFI_RUNTIME_SERVICES *>("gRT") == Firmware.RuntimeServices()});
    return std::nullopt;
  };

  EXPECT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);

  // The order matters as much as the values: the error level is looked up first, then the Super
  // I/O is probed and routed, and only then is the baud setting read and applied to both UARTs.
  EXPECT_TRACE(Platform.Bus.Accesses(),
               Join({ErrorLevelLookup(), SuperIoProbe(0x00, 0x00), SuperIoRouting(),
                     CmosRead(CmosSerialSettings, 0x04), ProbePort(Primary, 0x03, 1), ProgramPort(Primary, 6),
                     ProbePort(Secondary, 0x03, 1), ProgramPort(Secondary, 6)}));
  EXPECT_EQ(Firmware.CallTexts(), CleanStartCalls);

  const Trace Accesses = Platform.Bus.Accesses();
  // The size serves as "not found yet", and the loop stores an index only while this value is
  // still there, so the first match stays.
  size_t FirstSuperIo = Accesses.size();
  size_t LastErrorLevelByte = 0;
  for (size_t Index = 0; Index < Accesses.size(); ++Index) {
    if (Accesses[Index].Port == SioIndex && FirstSuperIo == Accesses.size()) {
      FirstSuperIo = Index;
    }
    // Four index values, one for each byte of the 32-bit error level.
    if (Accesses[Index].Port == CmosIndex && Accesses[Index].Value >= 0x7A && Accesses[Index].Value <= 0x7D) {
      LastErrorLevelByte = Index + 1;  // its data read follows
    }
  }
  EXPECT_LT(LastErrorLevelByte, FirstSuperIo) << "every CMOS error-level access precedes the first Super I/O access";

  // Slot 1's three calls come before any port access, the NMI-button entry's after the last one;
  // gBS is not yet set while slots 1 and 2 run.
  ASSERT_EQ(AtEachAccess.size(), Accesses.size());
  for (size_t Index = 0; Index < AtEachAccess.size(); ++Index) {
    // The three calls are the debug-mask installation, the raise and the restore. The same number
    // at every access also shows that no firmware call happens between the accesses.
    EXPECT_EQ(AtEachAccess[Index].CallsSoFar, 3u) << "at access " << Index;
    EXPECT_EQ(AtEachAccess[Index].BootServices, nullptr) << "at access " << Index;
  }
  // Logged calls of slot 1 (install), then of the entry (locate, install): the tables are
  // captured by then.
  EXPECT_EQ(TablesAtCall, (std::vector<std::pair<std::string, bool>>{{"InstallMultipleProtocolInterfaces", false},
                                                                      {"LocateProtocol", true},
                                                                      {"InstallMultipleProtocolInterfaces", true}}));

  // The divisor is 115200 / 19200 = 6.
  EXPECT_EQ(Platform.Com1.Divisor(), 6);
  EXPECT_EQ(Platform.Com2.Divisor(), 6);
  EXPECT_EQ(Com1(), "");
  EXPECT_EQ(Platform.Breakpoints(), 0u);
}

// Checks where the two protocols end up after a clean start and that using one of them later
// leaves both in place.
TEST_F(DriverStartUpTest, SuccessfulStartLeavesDebugMaskOnTheImageAndNmiButtonOnItsOwnHandle) {
  ASSERT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);

  const auto *DebugMask = static_cast<const EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskGuid));
  ASSERT_NE(DebugMask, nullptr);
  EXPECT_EQ(DebugMask->Revision, 0x00010000u);
  // Comparing the whole list also excludes a second instance on another handle.
  EXPECT_EQ(Firmware.HandlesWith(DebugMaskGuid), std::vector<EFI_HANDLE>{Image});

  const std::vector<EFI_HANDLE> NmiHandles = Firmware.HandlesWith(NmiButtonGuid);
  ASSERT_EQ(NmiHandles.size(), 1u);
  EXPECT_NE(NmiHandles.front(), Image);
  EXPECT_EQ(Firmware.FindProtocol(Image, NmiButtonGuid), nullptr);
  const auto *NmiButton = static_cast<JORV_NMI_BUTTON_PROTOCOL *>(Firmware.FindProtocol(NmiHandles.front(), NmiButtonGuid));
  ASSERT_NE(NmiButton, nullptr);
  EXPECT_NE(NmiButton->GetInfo, nullptr);
  EXPECT_NE(NmiButton->ReportPostMessage, nullptr);

  // Nothing later takes them away: the protocols stay while other drivers use the driver.
  PostMessageService Service;
  // Installed only after the start, which suffices because the driver looks the service up when a
  // message is reported. The table stays empty, so ID 1 cannot be found.
  ASSERT_EQ(Service.Install(Firmware), EFI_SUCCESS);
  // The const_cast is needed because the local pointer is const while the protocol function takes
  // a non-const one. An unknown ID returns success, as the table fetch did, and shows only as a
  // stop.
  EXPECT_EQ(NmiButton->ReportPostMessage(const_cast<JORV_NMI_BUTTON_PROTOCOL *>(NmiButton), 1), EFI_SUCCESS);
  EXPECT_EQ(Firmware.FindProtocol(Image, DebugMaskGuid), DebugMask);
  EXPECT_EQ(Firmware.HandlesWith(NmiButtonGuid), NmiHandles);
  EXPECT_EQ(Platform.Breakpoints(), 1u) << "only the unknown ID is reported";
}

struct SerialFailureCase {
  const char *Name;
  const char *Variant;
};

class SerialFailureTest : public DriverTest, public ::testing::WithParamInterface<SerialFailureCase> {
 protected:
  // Loads the variant whose serial initialiser fails, in place of the default module.
  SerialFailureTest() : DriverTest(GetParam().Variant) {}
};

// A failing serial initialiser leaves the UARTs alone; its report goes out through whatever
// console there is, followed by the diagnostic code.
TEST_P(SerialFailureTest, FailingSerialInitialiserTouchesNoUartAndIsReported) {
  // Success, because a failing slot does not change the status of the entry.
  ASSERT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);

  // The two variants fail at different points of the serial initialiser, which decides both the
  // port accesses and whether a report can be printed.
  const bool NoBase = std::string(GetParam().Variant) == "JorvNmiButtonDxe_NoSerialBase";
  // The hook runs before the base lookup, so only the failing hook leaves the Super I/O alone.
  const Trace Slot2 = NoBase ? Join({SuperIoProbe(0x00, 0x00), SuperIoRouting()}) : Trace{};
  // Built from the text actually received, so the trace checks how the report was sent; its
  // wording is checked separately below.
  const Trace Report = NoBase ? Trace{} : Bursts(Com1());
  // The comparison is complete: any UART programming, or a diagnostic code written before the
  // report, would break it.
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({ErrorLevelLookup(), Slot2, Report, AssertionCode()}));
  EXPECT_EQ(Serial(), NoBase ? "" : Assertion(Frame, "!RETURN_ERROR (Status)"));
  EXPECT_EQ(Platform.Breakpoints(), 1u);
  // The entry still ran after the failed slot and installed its protocol.
  EXPECT_EQ(Firmware.HandlesWith(NmiButtonGuid).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(DriverStartUp, SerialFailureTest,
                         ::testing::Values(SerialFailureCase{"NoSerialBase", "JorvNmiButtonDxe_NoSerialBase"},
                                           SerialFailureCase{"HookFails", "JorvNmiButtonDxe_HookFails"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
