// SPDX-License-Identifier: MIT
#include "BoardRun.h"

#include "Firmware/Guids.h"
#include "Firmware/HobBuilder.h"
#include "Firmware/PostMessageService.h"
#include "Firmware/SimFirmware.h"
#include "ModuleLoader.h"
#include "PortContract.h"
#include "SimPlatform.h"
#include "Text.h"
#include "TraceAnnotator.h"

#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace BoardSim {

namespace {

// Sets up a simulated board from the options, starts the driver on it, carries out the requested
// protocol calls and gathers the outcome in one RunResult. RunBoard leads; the helpers before it
// turn options into device state, and device state into report records. After the start and after
// each action, Collect files the new bus accesses, firmware calls and POST-message service calls
// under that step's phase, going on from cursors that live in RunBoard. The board has to be
// complete before the driver starts, and the line results are taken once the last action is over.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

std::string StatusWithCode(EFI_STATUS Status) { return Sim::StatusText(Status) + " (" + Hex(Status, 16) + ")"; }

std::string Quoted(const std::u16string &Text) { return "\"" + Visible(Utf8(Text)) + "\""; }

// The table the board's POST-message service serves; Strings holds what its entries point to.
std::vector<POST_MESSAGE_ENTRY> TableOf(const std::vector<PostMessage> &Messages, std::vector<std::u16string> &Strings) {
  // Three strings per message, so 10 messages reserve 30 slots. The entries keep c_str() pointers,
  // and a short string may hold its characters inside the object itself, so a reallocation would
  // leave earlier entries dangling. The caller must keep Strings alive and unchanged as long as
  // the table is in use.
  Strings.reserve(3 * Messages.size());
  std::vector<POST_MESSAGE_ENTRY> Entries;
  Entries.reserve(Messages.size() + 1);  // never a null table, also when it is empty
  for (const PostMessage &Message : Messages) {
    POST_MESSAGE_ENTRY Entry{};
    Entry.MessageId = Message.Id;
    Entry.MessageType = Message.Type;
    Entry.Attribute = Message.Attribute;
    Entry.IdText = Strings.emplace_back(Message.IdText).c_str();
    Entry.Text = Strings.emplace_back(Message.Text).c_str();
    Entry.TextTail = Strings.emplace_back(Message.TextTail).c_str();
    Entries.push_back(Entry);
  }
  return Entries;
}

// A call the board's POST-message service answered, as the report lists it.
CallRecord Described(const Sim::PostMessageService &Service, const Sim::PostMessageService::Call &Call, size_t Phase) {
  std::string Text;
  // The order matters: a null output is reported first, then a call without a registration counts
  // as a table query, and what remains is an AddPostMessage whose Registered is an index into
  // Registrations.
  if (Call.NullOutput) {
    Text = "GetMessageTable(null output) -> Invalid Parameter";
  } else if (!Call.Registered) {
    Text = "GetMessageTable() -> " + Sim::StatusText(Call.Status) + ", " + std::to_string(Call.Count) + " entries";
  } else {
    const Sim::PostMessageService::Registration &Made = Service.Registrations[*Call.Registered];
    Text = "AddPostMessage(" + std::to_string(Made.MessageType) + ", " + Hex(Made.MessageId, 8) + ", " +
           Quoted(Made.IdFound) + ", " + Quoted(Made.MessageFound) + ", " + Hex(Made.Reserved1, 1) + ", " +
           Hex(Made.Reserved2, 1) + ", " + Hex(Made.Attribute) + ") -> " + Sim::StatusText(Call.Status);
  }
  return {Phase, Call.Operation, Text, Call.Status, true};
}

// An unset option leaves the model's own value in place, so a board description needs to name only
// what differs. A BusyPolls of zero means no hold.
void SetUpUart(Sim::Uart16550 &Uart, const UartSetup &Setup, bool PolledLsr) {
  Uart.SetPacing(PolledLsr ? Sim::Uart16550::Pacing::Polled : Sim::Uart16550::Pacing::Elided);
  if (Setup.Absent) {
    Uart.SetAbsent();
  }
  if (Setup.StuckLsr) {
    Uart.SetStuck(*Setup.StuckLsr);
  }
  if (Setup.Lcr) {
    Uart.SetLcr(*Setup.Lcr);
  }
  if (Setup.Divisor) {
    Uart.SetDivisor(*Setup.Divisor);
  }
  if (Setup.FifoEnabled) {
    Uart.SetFifoEnabled(*Setup.FifoEnabled);
  }
  if (Setup.Ier) {
    Uart.SetIer(*Setup.Ier);
  }
  if (Setup.Mcr) {
    Uart.SetMcr(*Setup.Mcr);
  }
  if (Setup.BusyPolls != 0) {
    Uart.HoldBusy(Setup.BusyPolls);
  }
}

// Initialized by position, so the order must follow the fields of LineResult. The two zeros and
// the empty text stand for the access counts and the reason, which LineAt fills in.
LineResult LineOf(const Sim::Uart16550 &Uart) {
  return {Uart.OnTheLine(), Uart.Lost(), Uart.LineNs(), Uart.LineLevels(), Uart.TransmitterStates(), Uart.Stuck(),
          Uart.Absent(), 0, 0, ""};
}

// Why the UART did not answer at the board's base, from the state the run left in the Super I/O.
std::string WhyUndecoded(const Board &Setup, const Sim::SimPlatform &Platform, const Sim::Uart16550 &Uart,
                         const char *Name) {
  const Sim::Placement &Where = Setup.Where;
  // The std::string makes this a comparison of text; two const char pointers would compare
  // addresses.
  const std::string Lower = Name == std::string("COM1") ? "com1" : "com2";
  const std::string Device = "device " + std::to_string(Uart.LogicalDevice()) + " (" + Name + ")";
  const Sim::SuperIo &Sio = Platform.Sio;
  // The checks follow the route to a decoded UART: a Super I/O present, unlocked, the device
  // active, then the right base. Each answer relies on the earlier ones having been ruled out, so
  // a new cause must go in at its place in that order.
  if (!Setup.SuperIoPresent) {
    return "no Super I/O on this board routes it, and the chipset does not decode it (chipset-decode " + Lower + ")";
  }
  if (!Sio.Unlocked()) {
    std::string Key;
    for (const UINT8 Byte : Where.SuperIoEntryKey) {
      Key += (Key.empty() ? "" : " ") + Hex(Byte);
    }
    return "the entry key " + Key + " was never accepted at " + Hex(Where.SuperIoIndex, 2) +
           ", so the Super I/O never activated " + Device;
  }
  if (!Sio.Active(Uart.LogicalDevice())) {
    if (Sio.Deactivated(Uart.LogicalDevice())) {
      return "the Super I/O deactivated " + Device + " (register 0x30 written without its activate bit)";
    }
    // Tells a driver that left the register inactive from one that did not touch the configuration
    // ports at all.
    const Sim::Trace Reached = Platform.Bus.AccessesTo({Where.SuperIoIndex, Where.SuperIoData});
    return "the Super I/O never activated " + Device + ": its register 0x30 holds " +
           Hex(Sio.Register(Uart.LogicalDevice(), Contract::SioActivate)) +
           (Reached.empty() ? ", and nothing reached the Super I/O's ports " + Hex(Where.SuperIoIndex, 2) + "/" +
                                  Hex(Where.SuperIoData, 2)
                            : std::string());
  }
  if (Sio.RoutedBase(Uart.LogicalDevice()) != Uart.Base()) {
    return "the Super I/O routed " + Device + " to " + Hex(Sio.RoutedBase(Uart.LogicalDevice()), 3) + ", not to " +
           Hex(Uart.Base(), 3) + " where the driver writes";
  }
  // By now the device is active at the expected base, so the unanswered accesses can only have
  // come earlier.
  return "they came before the Super I/O activated " + Device + " at " + Hex(Uart.Base(), 3);
}

// Counts accesses over the UART's eight register ports, for a base of 0x3F8 those from 0x3F8 to
// 0x3FF. An absent UART keeps its counts but gets no reason, since the reasons are about routing.
LineResult LineAt(const Board &Setup, const Sim::SimPlatform &Platform, const Sim::Uart16550 &Uart, const char *Name) {
  LineResult Line = LineOf(Uart);
  for (const Sim::PortAccess &Access : Platform.Bus.AccessesIn(Uart.Base(), static_cast<UINT16>(Uart.Base() + 7))) {
    ++Line.Accesses;
    Line.Undecoded += Access.Decoded ? 0 : 1;
  }
  if (Line.Undecoded != 0 && !Uart.Absent()) {
    Line.WhyUndecoded = WhyUndecoded(Setup, Platform, Uart, Name);
  }
  return Line;
}

// Writes do not match, so each keeps its own entry. Requiring the same phase keeps a run of equal
// reads from spreading over two steps.
bool SameRead(const AnnotatedAccess &Earlier, const Sim::PortAccess &Access, size_t Phase) {
  return Access.Dir == Sim::Direction::In && Earlier.Access == Access && Earlier.Access.Value == Access.Value &&
         Earlier.Phase == Phase;
}

UartState UartStateOf(const Sim::Uart16550 &Uart) {
  return {Uart.Base(), Uart.Lcr(), Uart.Divisor(), Uart.FifoEnabled(), Uart.Ier(), Uart.Mcr()};
}

std::string PhaseName(const Action &Step) {
  switch (Step.What) {
    case Action::Kind::ReportPostMessage:
      return "ReportPostMessage(" + Hex(Step.Value, 8) + ")";
    case Action::Kind::GetInfo:
      return "GetInfo()";
    case Action::Kind::SetDebugMask:
      return "SetDebugMask(" + Hex(Step.Value, 1) + ")";
    case Action::Kind::GetDebugMask:
      return "GetDebugMask()";
  }
  return "";
}

}  // namespace

RunResult RunBoard(const Options &Given, const std::vector<PostMessage> *Table, const std::string &ModulePath,
                   std::string &Error) {
  RunResult Result;
  Result.ModulePath = ModulePath;
  const Board &Setup = Given.Setup;

  Sim::SimPlatform Platform(Setup.Where);
  Sim::SimFirmware Firmware;
  for (const auto &[Register, Value] : Setup.Cmos) {
    Platform.Rtc.Set(Register, Value);
  }
  if (!Setup.SuperIoPresent) {
    Platform.RemoveSuperIo();
  }
  // An unset activate option is written as 0x00, which leaves the device inactive until the driver
  // activates it.
  Platform.Sio.SetRegister(Contract::SioCom1Device, Contract::SioActivate, Setup.Com1Activate.value_or(0x00));
  Platform.Sio.SetRegister(Contract::SioCom2Device, Contract::SioActivate, Setup.Com2Activate.value_or(0x00));
  SetUpUart(Platform.Com1, Setup.Com1, Setup.PolledLsr);
  SetUpUart(Platform.Com2, Setup.Com2, Setup.PolledLsr);
  // The time is taken as the breakpoint hits, because the clock may run on afterwards.
  Platform.OnBreakpoint = [&Result, &Platform] { Result.BreakpointNs.push_back(Platform.Bus.Clock.NowNs()); };

  Result.Com1Before = UartStateOf(Platform.Com1);
  Result.Com2Before = UartStateOf(Platform.Com2);
  TraceAnnotator Annotator(Setup.Where);
  // On a 16550, bit 7 of LCR decides whether offsets 0 and 1 reach the divisor latch or the data
  // and interrupt registers. The annotator therefore needs the starting state to read the first
  // accesses correctly.
  Annotator.AssumeUart(Platform.Com1.Base(), Platform.Com1.Lcr(), Platform.Com1.Divisor());
  Annotator.AssumeUart(Platform.Com2.Base(), Platform.Com2.Lcr(), Platform.Com2.Divisor());

  Sim::HobBuilder Hobs;
  // The error level goes between the handoff entry and the end entry that closes the list. Without
  // HobList, a given HobErrorLevel has no effect.
  if (Setup.HobList) {
    Hobs.Handoff();
    if (Setup.HobErrorLevel) {
      Hobs.GuidUint32(ErrorLevelHandoffGuid, *Setup.HobErrorLevel);
    }
    Hobs.End();
    Firmware.AddConfigurationTable(HobListGuid, Hobs.Build());
  }

  // The image's handle first, so the driver's calls name it "handle 1" on every board.
  const EFI_HANDLE Image = Firmware.CreateImageHandle();
  // Declared before Service, so it is destroyed after it: the service's table points into these
  // strings.
  std::vector<std::u16string> TableStrings;
  std::unique_ptr<Sim::PostMessageService> Service;
  if (Table != nullptr) {
    Service = std::make_unique<Sim::PostMessageService>();
    Service->Table = TableOf(*Table, TableStrings);
    Service->Install(Firmware);
  }

  // The debug-mask instance the driver offers, kept also when its installation fails, so the
  // final level can be read through it.
  EFI_DEBUG_MASK_PROTOCOL *DebugMask = nullptr;
  // Looks for the debug-mask interface first and decides on a failure second; the other way round,
  // an injected failure would return before the pointer was kept.
  Firmware.Fault = [&Setup, &DebugMask](const Sim::ServiceCall &Call) -> std::optional<EFI_STATUS> {
    for (size_t Pair = 0; Pair < Call.Guids.size(); ++Pair) {
      if (!SameGuid(Call.Guids[Pair], DebugMaskGuid)) {
        continue;
      }
      // Args[0] is the handle, then come pairs of GUID and interface: pair 0 has its interface at
      // Args[2], pair 1 at Args[4]. InstallProtocolInterface takes handle, GUID, type and
      // interface, hence Args[3] there.
      if (Call.Service == "InstallMultipleProtocolInterfaces" && Call.Args.size() > 2 + 2 * Pair) {
        DebugMask = reinterpret_cast<EFI_DEBUG_MASK_PROTOCOL *>(Call.Args[2 + 2 * Pair]);
      } else if (Call.Service == "InstallProtocolInterface" && Call.Args.size() > 3) {
        DebugMask = reinterpret_cast<EFI_DEBUG_MASK_PROTOCOL *>(Call.Args[3]);
      }
    }
    for (const ServiceFailure &Failure : Setup.Failures) {
      // A failure without a GUID hits every call of its service; one with a GUID hits just the
      // calls that name it. The first match in the list decides the status.
      const bool Named = !Failure.Guid || std::any_of(Call.Guids.begin(), Call.Guids.end(), [&](const EFI_GUID &Guid) {
                           return SameGuid(Guid, *Failure.Guid);
                         });
      if (Call.Service == Failure.Service && Named) {
        return Failure.Status;
      }
    }
    return std::nullopt;
  };

  const std::unique_ptr<Sim::LoadedModule> Module = Sim::LoadedModule::Load(ModulePath, Error);
  // The result then holds the path and the UART states from before the start, but no phases; Error
  // tells the caller that no run took place.
  if (Module == nullptr) {
    return Result;
  }
  Firmware.SetTpl(Setup.Tpl);

  // Positions up to which the logs have been filed. They outlive each Collect call, so an entry is
  // filed once, under the step that caused it.
  size_t AccessesSeen = 0;
  size_t CallsSeen = 0;
  size_t RecordsSeen = 0;
  // Files what the step just run left in the bus trace and the call logs under its phase.
  const auto Collect = [&](const std::string &Name) {
    // Taken before the push, so it is the index of the phase being added.
    const size_t PhaseIndex = Result.Phases.size();
    Result.Phases.push_back({Name});
    const Sim::Trace &Trace = Platform.Bus.Accesses();
    for (; AccessesSeen < Trace.size(); ++AccessesSeen) {
      const Sim::PortAccess &Access = Trace[AccessesSeen];
      std::vector<AnnotatedAccess> &List = Result.Accesses;
      ++Result.AccessCount;
      // The run is folded already, so one more equal read just raises its count.
      if (!List.empty() && List.back().Repeat > 1 && SameRead(List.back(), Access, PhaseIndex)) {
        ++List.back().Repeat;
        continue;
      }
      // The read that makes a run longer than ShownAlike folds the run into one entry.
      size_t Alike = 0;
      while (Alike < ShownAlike && Alike < List.size() && List[List.size() - 1 - Alike].Repeat == 1 &&
             SameRead(List[List.size() - 1 - Alike], Access, PhaseIndex)) {
        ++Alike;
      }
      // With ShownAlike at 3, three equal reads stay three entries. The fourth finds Alike at 3,
      // drops two of them and sets the remaining one to Repeat 4; a fifth makes it 5.
      if (Alike == ShownAlike) {
        List.resize(List.size() - (ShownAlike - 1));
        List.back().Repeat = ShownAlike + 1;
        continue;
      }
      // Folded reads skip the annotator, but every write reaches it, so state it derives from
      // writes stays complete.
      List.push_back({Access, Annotator.Annotate(Access), PhaseIndex});
    }
    const auto &Calls = Firmware.Calls();
    // Merges the service's log into the firmware's by time: a record with FirmwareCallsBefore of 2
    // is filed after firmware calls 0 and 1 and before call 2. This relies on the records being in
    // the order they were made.
    const auto TakeRecords = [&](size_t Before) {
      while (Service && RecordsSeen < Service->Calls.size() && Service->Calls[RecordsSeen].FirmwareCallsBefore <= Before) {
        const Sim::PostMessageService::Call &Record = Service->Calls[RecordsSeen++];
        Result.Calls.push_back(Described(*Service, Record, PhaseIndex));
        if (Record.Registered) {
          const Sim::PostMessageService::Registration &Made = Service->Registrations[*Record.Registered];
          Result.Registrations.push_back({PhaseIndex, Made.MessageType, Made.MessageId, Made.IdFound, Made.MessageFound,
                                          Made.Reserved1, Made.Reserved2, Made.Attribute});
        }
      }
    };
    for (; CallsSeen < Calls.size(); ++CallsSeen) {
      TakeRecords(CallsSeen);
      const Sim::ServiceCall &Call = Calls[CallsSeen];
      Result.Calls.push_back({PhaseIndex, Call.Service, Call.Text, Call.Status, false});
    }
    // Takes the records made after the last firmware call, which the loop has no later call to
    // place before.
    TakeRecords(CallsSeen);
  };

  Result.StartStatus = Module->Start(Image, Firmware.SystemTable());
  Collect("start");
  if (EFI_ERROR(Result.StartStatus)) {
    Result.StartFailure = "the driver's start returned " + StatusWithCode(Result.StartStatus);
    // Searches backwards, since the latest firmware call that returned the same status is the
    // likeliest source. Calls to the POST-message service are left out.
    for (auto Call = Result.Calls.rbegin(); Call != Result.Calls.rend(); ++Call) {
      if (!Call->PostMessageService && Call->Status == Result.StartStatus) {
        Result.StartFailure += ", the status of " + Call->Text;
        break;
      }
    }
  }

  for (const Action &Step : Given.Actions) {
    ActionResult Outcome;
    // Collect runs after the action and adds its phase at this index. The start is phase 0, so the
    // first action is phase 1.
    Outcome.Phase = Result.Phases.size();
    // Looked up again for each action, as an earlier step may have changed what is installed. The
    // NMI button may sit on any handle and the first is used; the debug mask counts only on the
    // image handle.
    const std::vector<EFI_HANDLE> NmiHandles = Firmware.HandlesWith(NmiButtonGuid);
    auto *NmiButton = NmiHandles.empty() ? nullptr
                                         : static_cast<JORV_NMI_BUTTON_PROTOCOL *>(Firmware.FindProtocol(NmiHandles.front(), NmiButtonGuid));
    auto *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskGuid));
    const bool NeedsNmiButton = Step.What == Action::Kind::ReportPostMessage || Step.What == Action::Kind::GetInfo;
    // An action that cannot be called still gets its record here and its phase from Collect, which
    // keeps Actions in step with the options.
    if (NeedsNmiButton && NmiButton == nullptr) {
      Outcome = {Outcome.Phase, "not called: the NMI-button protocol is not installed", false};
    } else if (!NeedsNmiButton && Mask == nullptr) {
      Outcome = {Outcome.Phase, "not called: the debug-mask protocol is not on the image handle", false};
    } else {
      switch (Step.What) {
        case Action::Kind::ReportPostMessage:
          Outcome.Result = Sim::StatusText(NmiButton->ReportPostMessage(NmiButton, static_cast<UINT32>(Step.Value)));
          break;
        case Action::Kind::GetInfo:
          Outcome.Result = Hex(NmiButton->GetInfo(NmiButton), 8);
          break;
        case Action::Kind::SetDebugMask:
          Outcome.Result = Sim::StatusText(Mask->SetDebugMask(Mask, Step.Value));
          break;
        case Action::Kind::GetDebugMask: {
          UINTN Value = 0;
          const EFI_STATUS Status = Mask->GetDebugMask(Mask, &Value);
          Outcome.Result = EFI_ERROR(Status) ? Sim::StatusText(Status) : Sim::StatusText(Status) + ", " + Hex(Value, 16);
          break;
        }
      }
    }
    Result.Actions.push_back(Outcome);
    Collect(PhaseName(Step));
  }

  // Goes through the pointer kept by the fault hook, not a lookup, so it also works when the
  // installation failed. It comes after the last Collect, so nothing this call does is filed under
  // a phase. If it fails, ErrorLevel stays unset.
  if (DebugMask != nullptr) {
    UINTN Level = 0;
    if (!EFI_ERROR(DebugMask->GetDebugMask(DebugMask, &Level))) {
      Result.ErrorLevel = static_cast<UINT32>(Level);
    }
  }
  Result.Com1After = UartStateOf(Platform.Com1);
  Result.Com2After = UartStateOf(Platform.Com2);
  Result.Com1 = Platform.Com1.Transmitted();
  Result.Com2 = Platform.Com2.Transmitted();
  // Needs the finished run, because the reason for undecoded accesses is worked out from the Super
  // I/O's final state.
  Result.Com1Line = LineAt(Setup, Platform, Platform.Com1, "COM1");
  Result.Com2Line = LineAt(Setup, Platform, Platform.Com2, "COM2");
  Result.SimulatedNs = Platform.Bus.Clock.NowNs();
  Result.DiagnosticCodes = Platform.PostCode.Values();
  Result.LoopMarkers = Platform.LoopMarker.Values();
  Result.Breakpoints = Platform.Breakpoints();
  Result.DeadLoopPasses = Platform.DeadLoopPasses();
  Result.UnexpectedCalls = Firmware.UnexpectedCalls();
  return Result;
}

}  // namespace BoardSim
