// SPDX-License-Identifier: MIT
// The driver started and then driven through both protocols while each call it makes that can
// fail (boot services and the POST-message service's two operations) fails in turn. RaiseTPL and
// RestoreTPL return no status and are not failed.
#include "HardeningTest.h"

#include <Library/DebugPrintErrorLevelLib.h>

#include <gmock/gmock.h>

#include <set>

namespace Hardening {
namespace {

const EntrySpec Transient = {0x00010005, TransientType, 0x11, u"HW0005", u"Transient ", u"message"};
const EntrySpec Kept = {0x00020002, 2, 0x22, u"HW0002", u"Kept ", u"message"};
constexpr UINT32 UnknownId = 0x0BADF00D;

// Error and information: the status-check prints reach the serial lines too.
constexpr UINT32 CmosLevel = 0x80000040;
// Set through the protocol at the end; only the low half becomes the level.
constexpr UINTN NewMask = 0xFFFFFFFF00000042;

constexpr const char *Frame = "ModuleLists.cpp";
constexpr const char *Register = "JorvRegisterPostMessageDxeLib.cpp";
constexpr const char *Pool = "MemoryAllocationLib.cpp";

// The calls that can fail, in the order a run with no failure makes them.
const std::vector<std::string> FailableCalls = {
    "InstallMultipleProtocolInterfaces",                                   // 1 debug mask on the image handle
    "LocateProtocol",                                                      // 2 an NMI-button instance already there?
    "InstallMultipleProtocolInterfaces",                                   // 3 the NMI-button protocol
    "LocateProtocol", "GetMessageTable", "AllocatePool", "AllocatePool",  // 4-7 the type-5 message
    "AddPostMessage", "FreePool",        "FreePool",                      // 8-10
    "LocateProtocol", "GetMessageTable", "AllocatePool", "AllocatePool",  // 11-14 the kept message
    "AddPostMessage",                                                      // 15
    "LocateProtocol", "GetMessageTable",                                   // 16-17 the unknown ID
};

struct Fault {
  unsigned Call;  // counted from 1 over every failable call of the run
  const char *Service;
  EFI_STATUS Status;
};

struct FaultCase {
  const char *Name;
  std::vector<Fault> Faults = {};

  EFI_STATUS StartStatus = EFI_SUCCESS;
  bool DebugMaskInstalled = true;
  bool NmiButtonInstalled = true;
  std::string Registered = "TK";  // the entries registered, in order: T the type-5 one, K the kept one
  size_t Stranded = 0;            // blocks the firmware refused to release
  std::string Serial = Assertion(Register, "IsMessageFound");

  friend void PrintTo(const FaultCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

std::vector<FaultCase> Cases() {
  const std::string Unknown = Assertion(Register, "IsMessageFound");
  const std::string NoMessage = Assertion(Register, "FinalMsg != ((void *) 0)");
  const std::string NoId = Assertion(Register, "FinalVormId != ((void *) 0)");
  const std::string ReleaseFailed = StatusAssertion(Pool, "Invalid Parameter");
  return {
      {.Name = "NoFailure"},
      {.Name = "DebugMaskInstallation",
       .Faults = {{1, "InstallMultipleProtocolInterfaces", EFI_OUT_OF_RESOURCES}},
       .DebugMaskInstalled = false,
       .Serial = StatusAssertion(Frame, "Out of Resources") + Unknown},
      {.Name = "LookupOfAnEarlierInstance", .Faults = {{2, "LocateProtocol", EFI_INVALID_PARAMETER}}},
      {.Name = "NmiButtonInstallation",
       .Faults = {{3, "InstallMultipleProtocolInterfaces", EFI_OUT_OF_RESOURCES}},
       .StartStatus = EFI_OUT_OF_RESOURCES,
       .DebugMaskInstalled = false,
       .NmiButtonInstalled = false,
       .Registered = "",
       .Serial = ""},
      {.Name = "NmiButtonInstallationThenItsCleanUp",
       .Faults = {{3, "InstallMultipleProtocolInterfaces", EFI_OUT_OF_RESOURCES},
                  {4, "UninstallMultipleProtocolInterfaces", EFI_INVALID_PARAMETER}},
       .StartStatus = EFI_OUT_OF_RESOURCES,
       .NmiButtonInstalled = false,
       .Registered = "",
       .Serial = StatusAssertion(Frame, "Invalid Parameter")},
      {.Name = "TransientServiceLookup", .Faults = {{4, "LocateProtocol", EFI_NOT_FOUND}}, .Registered = "K"},
      {.Name = "TransientTable", .Faults = {{5, "GetMessageTable", EFI_NOT_READY}}, .Registered = "K"},
      {.Name = "TransientMessageBuffer",
       .Faults = {{6, "AllocatePool", EFI_OUT_OF_RESOURCES}},
       .Registered = "K",
       .Serial = NoMessage + Unknown},
      {.Name = "TransientIdBuffer",
       .Faults = {{7, "AllocatePool", EFI_OUT_OF_RESOURCES}},
       .Registered = "K",
       .Serial = NoId + Unknown},
      {.Name = "TransientIdBufferThenReleaseOfTheMessage",
       .Faults = {{7, "AllocatePool", EFI_OUT_OF_RESOURCES}, {8, "FreePool", EFI_INVALID_PARAMETER}},
       .Registered = "K",
       .Stranded = 1,
       .Serial = NoId + ReleaseFailed + Unknown},
      {.Name = "TransientRegistration", .Faults = {{8, "AddPostMessage", EFI_DEVICE_ERROR}}},
      {.Name = "TransientMessageRelease",
       .Faults = {{9, "FreePool", EFI_INVALID_PARAMETER}},
       .Stranded = 1,
       .Serial = ReleaseFailed + Unknown},
      {.Name = "TransientIdRelease",
       .Faults = {{10, "FreePool", EFI_INVALID_PARAMETER}},
       .Stranded = 1,
       .Serial = ReleaseFailed + Unknown},
      {.Name = "KeptServiceLookup", .Faults = {{11, "LocateProtocol", EFI_NOT_FOUND}}, .Registered = "T"},
      {.Name = "KeptTable", .Faults = {{12, "GetMessageTable", EFI_NOT_READY}}, .Registered = "T"},
      {.Name = "KeptMessageBuffer",
       .Faults = {{13, "AllocatePool", EFI_OUT_OF_RESOURCES}},
       .Registered = "T",
       .Serial = NoMessage + Unknown},
      {.Name = "KeptIdBuffer",
       .Faults = {{14, "AllocatePool", EFI_OUT_OF_RESOURCES}},
       .Registered = "T",
       .Serial = NoId + Unknown},
      // The strings stay the service's even though it refused them.
      {.Name = "KeptRegistration", .Faults = {{15, "AddPostMessage", EFI_DEVICE_ERROR}}},
      {.Name = "UnknownIdServiceLookup", .Faults = {{16, "LocateProtocol", EFI_NOT_FOUND}}, .Serial = ""},
      {.Name = "UnknownIdTable", .Faults = {{17, "GetMessageTable", EFI_NOT_READY}}, .Serial = ""},
  };
}

// Counts the failable calls of a run and fails the planned ones.
struct FaultPlan {
  std::vector<Fault> Faults;
  std::vector<std::string> Seen;
  bool Active = true;

  std::optional<EFI_STATUS> Ask(const std::string &Service) {
    if (!Active) {
      return std::nullopt;
    }
    Seen.push_back(Service);
    for (const Fault &Planned : Faults) {
      if (Planned.Call == Seen.size()) {
        return Planned.Status;
      }
    }
    return std::nullopt;
  }
};

class FaultInjectionTest : public HardeningTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  FaultInjectionTest() {
    SetCmosLevel(CmosLevel);
    EXPECT_EQ(Service.Install(Firmware), EFI_SUCCESS);
    Plan.Faults = GetParam().Faults;
    Firmware.Fault = [this](const Sim::ServiceCall &Call) { return Plan.Ask(Call.Service); };
    Service.Fault = [this](const char *Operation) { return Plan.Ask(Operation); };
  }

  // Start-up, then both protocols, as other drivers would use them.
  void RunScenario() {
    EXPECT_EQ(Module.Start(Image, Firmware.SystemTable()), GetParam().StartStatus);
    if (JORV_NMI_BUTTON_PROTOCOL *NmiButtonInterface = NmiButton()) {
      EXPECT_EQ(NmiButtonInterface->GetInfo(NmiButtonInterface), InformationWord);
      for (const UINT32 MessageId : {Transient.MessageId, Kept.MessageId, UnknownId}) {
        EXPECT_EQ(NmiButtonInterface->ReportPostMessage(NmiButtonInterface, MessageId), EFI_SUCCESS);
      }
    }
    if (EFI_DEBUG_MASK_PROTOCOL *Mask = DebugMask()) {
      EXPECT_EQ(Mask->GetDebugMask(Mask, nullptr), EFI_INVALID_PARAMETER);
      EXPECT_EQ(ReadMask(Mask), CmosLevel);
      EXPECT_EQ(Mask->SetDebugMask(Mask, NewMask), EFI_SUCCESS);
      EXPECT_EQ(ReadMask(Mask), 0x42u);
    }
    Plan.Active = false;
  }

  // What GetDebugMask writes into a guarded UINTN preset with a pattern.
  static UINTN ReadMask(EFI_DEBUG_MASK_PROTOCOL *Mask) {
    GuardedMemory Out(sizeof(UINTN));
    std::memset(Out.Start(), 0xAA, Out.Size());
    EXPECT_EQ(Mask->GetDebugMask(Mask, reinterpret_cast<UINTN *>(Out.Start())), EFI_SUCCESS);
    EXPECT_TRUE(Out.FenceIntact());
    UINTN Value = 0;
    std::memcpy(&Value, Out.Start(), sizeof(Value));
    return Value;
  }

  // The addresses of the blocks whose release the firmware refused.
  std::set<void *> RefusedReleases() const {
    std::set<void *> Refused;
    for (const Sim::ServiceCall &Call : Firmware.Calls()) {
      if (Call.Service == "FreePool" && EFI_ERROR(Call.Status)) {
        Refused.insert(reinterpret_cast<void *>(Call.Args.at(0)));
      }
    }
    return Refused;
  }

  PostMessageService Service{{Transient, Kept}};
  FaultPlan Plan;
};

TEST_P(FaultInjectionTest, FailureIsReportedAndTheDriverKeepsAnswering) {
  const FaultCase &Case = GetParam();
  RunScenario();

  if (Case.Faults.empty()) {
    EXPECT_EQ(Plan.Seen, FailableCalls) << "the calls a run with no failure makes";
  }
  for (const Fault &Planned : Case.Faults) {
    ASSERT_GE(Plan.Seen.size(), Planned.Call) << "the run made fewer failable calls than planned";
    EXPECT_EQ(Plan.Seen[Planned.Call - 1], Planned.Service) << "call " << Planned.Call << " is not the one planned";
  }

  // Reported: the status to the firmware (above), the assertion lines, each with its stop.
  EXPECT_EQ(Serial(), Case.Serial);
  ExpectStopsFor(Com1());
  EXPECT_EQ(DebugMask() != nullptr, Case.DebugMaskInstalled);
  EXPECT_EQ(NmiButton() != nullptr, Case.NmiButtonInstalled);

  ASSERT_EQ(Service.Registrations.size(), Case.Registered.size());
  for (size_t Index = 0; Index < Case.Registered.size(); ++Index) {
    ExpectRegistered(Service.Registrations[Index], Case.Registered[Index] == 'T' ? Transient : Kept);
  }
  EXPECT_TRUE(Service.Untouched()) << "the driver wrote to the service's table or strings";

  // Still answering once the failures have passed.
  const UINT32 Level = JORV_FN(Module, GetDebugPrintErrorLevel)();
  EXPECT_EQ(Level, Case.DebugMaskInstalled ? 0x42u : CmosLevel);
  if (JORV_NMI_BUTTON_PROTOCOL *NmiButtonInterface = NmiButton()) {
    EXPECT_EQ(NmiButtonInterface->GetInfo(NmiButtonInterface), InformationWord);
    EXPECT_EQ(NmiButtonInterface->ReportPostMessage(NmiButtonInterface, Transient.MessageId), EFI_SUCCESS);
    ASSERT_EQ(Service.Registrations.size(), Case.Registered.size() + 1);
    ExpectRegistered(Service.Registrations.back(), Transient);
  }

  // Nothing leaked: once the service gives back what was handed to it, only the blocks the
  // firmware refused to release are left.
  Service.ReleaseHeld(Firmware.BootServices());
  std::set<void *> Live;
  for (const Sim::PoolBlock &Block : Firmware.LiveBlocks()) {
    Live.insert(Block.Address);
  }
  EXPECT_EQ(Live, RefusedReleases());
  EXPECT_EQ(Live.size(), Case.Stranded);
}

INSTANTIATE_TEST_SUITE_P(EachFailableCall, FaultInjectionTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &Info) { return std::string(Info.param.Name); });

// The run with no failure makes exactly the calls above (NoFailure), and the table fails each
// of them alone: a call the driver starts to make shows here until it has a case of its own.
TEST(FaultInjectionCoverage, EveryFailableCallHasItsCase) {
  const std::vector<FaultCase> All = Cases();
  for (unsigned Call = 1; Call <= FailableCalls.size(); ++Call) {
    const bool Covered = std::any_of(All.begin(), All.end(), [&](const FaultCase &Case) {
      return Case.Faults.size() == 1 && Case.Faults[0].Call == Call && FailableCalls[Call - 1] == Case.Faults[0].Service;
    });
    EXPECT_TRUE(Covered) << "no case fails call " << Call << " (" << FailableCalls[Call - 1] << ") alone";
  }
}

}  // namespace
}  // namespace Hardening
