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

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

std::string StatusWithCode(EFI_STATUS Status) { return Sim::StatusText(Status) + " (" + Hex(Status, 16) + ")"; }

std::string Quoted(const std::u16string &Text) { return "\"" + Visible(Utf8(Text)) + "\""; }

// The table the board's POST-message service serves; Strings holds what its entries point to.
std::vector<POST_MESSAGE_ENTRY> TableOf(const std::vector<PostMessage> &Messages, std::vector<std::u16string> &Strings) {
  Strings.reserve(3 * Messages.size());
  std::vector<POST_MESSAGE_ENTRY> Entries;
  Entries.reserve(Messages.size() + 1);  // never a null table, also when it is empty
  for (const PostMessage &Message : Messages) {
    POST_MESSAGE_ENTRY Entry{};
    Entry.MessageId = Message.MessageId;
    Entry.MessageType = Message.MessageType;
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

void SetUpUart(Sim::Uart16550 &Uart, const UartSetup &Setup, bool PolledLsr) {
  Uart.SetPacing(PolledLsr ? Sim::Uart16550::Pacing::Polled : Sim::Uart16550::Pacing::Elided);
  if (Setup.Absent) {
    Uart.SetAbsent();
  }
  if (Setup.StuckLsr) {
    Uart.SetStuck(*Setup.StuckLsr);
  }
  Uart.SetLcr(HandoffLcr(Setup));
  Uart.SetDivisor(HandoffDivisor(Setup));
  Uart.SetFifoEnabled(HandoffFifo(Setup));
  Uart.SetIer(Setup.Ier.value_or(0x00));
  Uart.SetMcr(Setup.Mcr.value_or(0x00));
  if (Setup.BusyPolls != 0) {
    Uart.HoldBusy(Setup.BusyPolls);
  }
}

LineResult LineOf(const Sim::Uart16550 &Uart) {
  return {Uart.OnTheLine(), Uart.Lost(), Uart.LineNs(), Uart.LineLevels(), Uart.TransmitterStates(), Uart.Stuck(),
          Uart.Absent(), 0, 0, "", ""};
}

// Why the UART did not answer at the board's base, from the state the run left in the Super I/O.
std::string WhyUndecoded(const Board &Setup, const Sim::SimPlatform &Platform, const Sim::Uart16550 &Uart,
                         const char *Name) {
  const Sim::Placement &Where = Setup.Where;
  const std::string Lower = Name == std::string("COM1") ? "com1" : "com2";
  const std::string Device = "device " + std::to_string(Uart.LogicalDevice()) + " (" + Name + ")";
  const Sim::SuperIo &Sio = Platform.Sio;
  if (!Setup.SuperIoPresent) {
    return "no Super I/O on this board routes it, and the board settings do not say the chipset decodes it "
           "(chipset-decode " + Lower + " would)";
  }
  const UINT8 Logical = Uart.LogicalDevice();
  const bool WasActive = (Sio.Register(Logical, Contract::SioActivate) & Contract::SioActive) != 0 ||
                         Sio.Deactivated(Logical);
  const std::string Ports = Hex(Where.SuperIoIndex, 2) + "/" + Hex(Where.SuperIoData, 2);
  // Nothing the hook wrote reached the chip: that is the fault, whatever the chip wants once reached.
  if (Platform.Bus.AccessesTo({Where.SuperIoIndex, Where.SuperIoData}).empty() && !WasActive) {
    return "nothing reached the Super I/O's ports " + Ports + ", so it never activated " + Device +
           " (its register 0x30 holds " + Hex(Sio.Register(Logical, Contract::SioActivate)) + ")";
  }
  std::string Key;
  for (const UINT8 Byte : Where.SuperIoEntryKey) {
    Key += (Key.empty() ? "" : " ") + Hex(Byte);
  }
  if (!Sio.EverUnlocked() && !WasActive) {
    return "the entry key " + Key + " was never accepted at " + Hex(Where.SuperIoIndex, 2) +
           ", so the Super I/O never activated " + Device;
  }
  if (!Sio.Active(Logical)) {
    if (Sio.Deactivated(Logical)) {
      return "the Super I/O deactivated " + Device + " after it was active (register 0x30 written without its "
             "activate bit)";
    }
    if (Sio.Exits() != 0 && Sio.IgnoredAfterExit() != 0) {
      return "the Super I/O left configuration mode on the exit key " + Hex(Sio.ExitKey()) + " at " +
             Hex(Where.SuperIoIndex, 2) + " before it activated " + Device + ": " +
             std::to_string(Sio.IgnoredAfterExit()) + " configuration writes after it were ignored";
    }
    return "the Super I/O never activated " + Device + ": its register 0x30 holds " +
           Hex(Sio.Register(Logical, Contract::SioActivate));
  }
  if (Sio.RoutedBase(Logical) != Uart.Base()) {
    const std::string Routed = Hex(Sio.RoutedBase(Logical), 3);
    if (!Sio.BaseWritten(Logical)) {
      return "the Super I/O activated " + Device + " at " + Hex(Sio.RoutedBase(Logical), 4) +
             ", the base its registers 0x60/0x61 held at hand-off: the hook never wrote them (sio-base " + Lower +
             " gives the chip's reset base)";
    }
    return "the Super I/O routed " + Device + " to " + Routed + ", not to " + Hex(Uart.Base(), 3) +
           " where the driver writes";
  }
  return "they came before the Super I/O activated " + Device + " at " + Hex(Uart.Base(), 3);
}

// The driver never touched the UART's registers at the board's base.
std::string WhyUntouched(const Sim::SimPlatform &Platform, const Sim::Uart16550 &Uart) {
  const Sim::Trace &Trace = Platform.Bus.Accesses();
  const bool WroteNowhere = std::any_of(Trace.begin(), Trace.end(), [](const Sim::PortAccess &Access) {
    return Access.Dir == Sim::Direction::Out && !Access.Decoded;
  });
  return "the driver made no access to " + Hex(Uart.Base(), 3) + ".." + Hex(Uart.Base() + 7u, 3) +
         (WroteNowhere ? " (its build may write this UART elsewhere: see the writes to ports nothing on this board "
                         "decodes)"
                       : "");
}

LineResult LineAt(const Board &Setup, const Sim::SimPlatform &Platform, const Sim::Uart16550 &Uart, const char *Name) {
  LineResult Line = LineOf(Uart);
  for (const Sim::PortAccess &Access : Platform.Bus.AccessesIn(Uart.Base(), static_cast<UINT16>(Uart.Base() + 7))) {
    ++Line.Accesses;
    Line.Undecoded += Access.Decoded ? 0 : 1;
  }
  if (Line.Undecoded != 0 && !Uart.Absent()) {
    Line.WhyUndecoded = WhyUndecoded(Setup, Platform, Uart, Name);
  } else if (Line.Accesses == 0 && !Uart.Absent()) {
    Line.WhyUndecoded = WhyUntouched(Platform, Uart);
  }
  const Sim::SuperIo &Sio = Platform.Sio;
  if (Line.Undecoded == 0 && Line.Accesses != 0 && Uart.DecodedThrough() != nullptr &&
      !Sio.BaseWritten(Uart.LogicalDevice())) {
    Line.DecodedByHandoffBase = std::string(Name) + " decodes at " + Hex(Uart.Base(), 3) +
                                " only because the board settings give device " +
                                std::to_string(Uart.LogicalDevice()) + " that base at hand-off (sio-base " +
                                (Name == std::string("COM1") ? "com1" : "com2") + "): the hook never wrote 0x60/0x61";
  }
  return Line;
}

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

// A board as the options describe it, with the driver's run on it recorded into Result: the
// simulated PC and firmware set up, each step's accesses and calls filed under its phase, the
// protocol calls made, and what the board shows afterwards harvested.
class BoardSession {
 public:
  BoardSession(const Options &Given, const std::vector<PostMessage> *Table, RunResult &Result)
      : Setup_(Given.Setup), Where_(HandoffPlacement(Given.Setup)), Result_(Result), Platform_(Where_),
        Annotator_(Where_) {
    BuildBoard(Table);
  }
  BoardSession(const BoardSession &) = delete;
  BoardSession &operator=(const BoardSession &) = delete;

  void Start(Sim::LoadedModule &Module);
  void RunActions(const std::vector<Action> &Actions);
  void Harvest();

 private:
  // A device's base registers hold what the board says at hand-off, and nothing decodes otherwise.
  static Sim::Placement HandoffPlacement(const Board &Setup) {
    Sim::Placement Where = Setup.Where;
    Where.Com1SioBase = HandoffSioBase(Where.Com1SioBase);
    Where.Com2SioBase = HandoffSioBase(Where.Com2SioBase);
    return Where;
  }
  void BuildBoard(const std::vector<PostMessage> *Table);
  void HaltHere(bool InDeadLoop);
  void ReadLevel();
  std::optional<EFI_STATUS> Serve(const Sim::ServiceCall &Call);
  void RecordPhase(const std::string &Name);
  void RecordAccesses(size_t PhaseIndex);
  void RecordCalls(size_t PhaseIndex);
  ActionResult Call(const Action &Step);

  const Board &Setup_;
  const Sim::Placement Where_;
  RunResult &Result_;
  Sim::SimPlatform Platform_;
  Sim::SimFirmware Firmware_;
  TraceAnnotator Annotator_;
  Sim::HobBuilder Hobs_;
  std::vector<std::u16string> TableStrings_;
  std::unique_ptr<Sim::PostMessageService> Service_;
  EFI_HANDLE Image_ = nullptr;
  // The debug-mask instance the driver offers, kept also when its installation fails, so the
  // final level (or the level at a halt) can be read through it.
  EFI_DEBUG_MASK_PROTOCOL *DebugMask_ = nullptr;
  size_t CallsAtHalt_ = 0;
  size_t RecordsAtHalt_ = 0;
  size_t AccessesSeen_ = 0;
  size_t CallsSeen_ = 0;
  size_t RecordsSeen_ = 0;
};

void BoardSession::BuildBoard(const std::vector<PostMessage> *Table) {
  for (const auto &[Register, Value] : Setup_.Cmos) {
    Platform_.Rtc.Set(Register, Value);
  }
  if (!Setup_.SuperIoPresent) {
    Platform_.RemoveSuperIo();
  }
  Platform_.Sio.SetRegister(Contract::SioCom1Device, Contract::SioActivate, Setup_.Com1Activate.value_or(0x00));
  Platform_.Sio.SetRegister(Contract::SioCom2Device, Contract::SioActivate, Setup_.Com2Activate.value_or(0x00));
  SetUpUart(Platform_.Com1, Setup_.Com1, Setup_.PolledLsr);
  SetUpUart(Platform_.Com2, Setup_.Com2, Setup_.PolledLsr);
  Platform_.OnBreakpoint = [this] {
    if (!Result_.Halt) {
      Result_.BreakpointNs.push_back(Platform_.Bus.Clock.NowNs());
    }
    HaltHere(false);
  };
  Platform_.Debugger = [this](volatile UINTN *Index) {
    HaltHere(true);
    *Index = 1;  // a debugger's release, or the host leaving a loop the halted board never leaves
  };
  Result_.Com1Before = UartStateOf(Platform_.Com1);
  Result_.Com2Before = UartStateOf(Platform_.Com2);
  Annotator_.AssumeUart(Platform_.Com1.Base(), Platform_.Com1.Lcr(), Platform_.Com1.Divisor());
  Annotator_.AssumeUart(Platform_.Com2.Base(), Platform_.Com2.Lcr(), Platform_.Com2.Divisor());

  if (Setup_.HobList) {
    Hobs_.Handoff();
    if (Setup_.HobErrorLevel) {
      Hobs_.GuidUint32(ErrorLevelHandoffGuid, *Setup_.HobErrorLevel);
    }
    Hobs_.End();
    Firmware_.AddConfigurationTable(HobListGuid, Hobs_.Build());
  }
  // The image's handle first, so the driver's calls name it "handle 1" on every board.
  Image_ = Firmware_.CreateImageHandle();
  if (Table != nullptr) {
    Service_ = std::make_unique<Sim::PostMessageService>();
    Service_->Table = TableOf(*Table, TableStrings_);
    Service_->Install(Firmware_);
  }
  Firmware_.Fault = [this](const Sim::ServiceCall &Call) { return Serve(Call); };
  Firmware_.SetTpl(Setup_.Tpl);
}

// Without a debugger the first breakpoint, or the diagnostic loop, halts the processor: nothing
// after it reaches the board. The module's host code runs on, and what it would still have done
// is kept apart.
void BoardSession::HaltHere(bool InDeadLoop) {
  if (Setup_.Debugger || Result_.Halt) {
    return;
  }
  Platform_.Bus.Halt();
  ReadLevel();
  Result_.Halt = HaltRecord{Result_.Phases.size(), InDeadLoop, Platform_.Bus.Clock.NowNs(), {}};
  CallsAtHalt_ = Firmware_.Calls().size();
  RecordsAtHalt_ = Service_ ? Service_->Calls.size() : 0;
}

void BoardSession::ReadLevel() {
  UINTN Level = 0;
  if (DebugMask_ != nullptr && !EFI_ERROR(DebugMask_->GetDebugMask(DebugMask_, &Level))) {
    Result_.ErrorLevel = static_cast<UINT32>(Level);
  }
}

// Each boot service call as the firmware meets it: the debug-mask instance noted, and the board's
// failures applied.
std::optional<EFI_STATUS> BoardSession::Serve(const Sim::ServiceCall &Call) {
  for (size_t Pair = 0; Pair < Call.Guids.size(); ++Pair) {
    if (!SameGuid(Call.Guids[Pair], DebugMaskGuid)) {
      continue;
    }
    if (Call.Service == "InstallMultipleProtocolInterfaces" && Call.Args.size() > 2 + 2 * Pair) {
      DebugMask_ = reinterpret_cast<EFI_DEBUG_MASK_PROTOCOL *>(Call.Args[2 + 2 * Pair]);
    } else if (Call.Service == "InstallProtocolInterface" && Call.Args.size() > 3) {
      DebugMask_ = reinterpret_cast<EFI_DEBUG_MASK_PROTOCOL *>(Call.Args[3]);
    }
  }
  for (const ServiceFailure &Failure : Setup_.Failures) {
    const bool Named = !Failure.Guid || std::any_of(Call.Guids.begin(), Call.Guids.end(), [&](const EFI_GUID &Guid) {
                         return SameGuid(Guid, *Failure.Guid);
                       });
    if (Call.Service == Failure.Service && Named) {
      return Failure.Status;
    }
  }
  return std::nullopt;
}

// Files what the step just run left in the bus trace and the call logs under its phase.
void BoardSession::RecordPhase(const std::string &Name) {
  const size_t PhaseIndex = Result_.Phases.size();
  Result_.Phases.push_back({Name});
  RecordAccesses(PhaseIndex);
  RecordCalls(PhaseIndex);
}

void BoardSession::RecordAccesses(size_t PhaseIndex) {
  const Sim::Trace &Trace = Platform_.Bus.Accesses();
  std::vector<AnnotatedAccess> &List = Result_.Accesses;
  for (; AccessesSeen_ < Trace.size(); ++AccessesSeen_) {
    const Sim::PortAccess &Access = Trace[AccessesSeen_];
    ++Result_.AccessCount;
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
    if (Alike == ShownAlike) {
      List.resize(List.size() - (ShownAlike - 1));
      List.back().Repeat = ShownAlike + 1;
      continue;
    }
    List.push_back({Access, Annotator_.Annotate(Access), PhaseIndex});
  }
}

// The firmware's calls and the POST-message service's, in the order they were made; on a board
// that halted, only those before the halt, the rest kept as never run.
void BoardSession::RecordCalls(size_t PhaseIndex) {
  const auto &Calls = Firmware_.Calls();
  const size_t CallLimit = Result_.Halt ? CallsAtHalt_ : Calls.size();
  const size_t RecordLimit = Result_.Halt ? RecordsAtHalt_ : Service_ ? Service_->Calls.size() : 0;
  const auto TakeRecords = [&](size_t Before) {
    while (Service_ && RecordsSeen_ < RecordLimit && Service_->Calls[RecordsSeen_].FirmwareCallsBefore <= Before) {
      const Sim::PostMessageService::Call &Record = Service_->Calls[RecordsSeen_++];
      Result_.Calls.push_back(Described(*Service_, Record, PhaseIndex));
      if (Record.Registered) {
        Result_.Registrations.push_back({PhaseIndex, Service_->Registrations[*Record.Registered]});
      }
    }
  };
  for (; CallsSeen_ < CallLimit; ++CallsSeen_) {
    TakeRecords(CallsSeen_);
    const Sim::ServiceCall &Call = Calls[CallsSeen_];
    Result_.Calls.push_back({PhaseIndex, Call.Service, Call.Text, Call.Status, false});
  }
  TakeRecords(CallsSeen_);
  if (Result_.Halt && Result_.Halt->Phase == PhaseIndex) {
    for (size_t After = CallsAtHalt_; After < Calls.size(); ++After) {
      // The call as it would have been made; its result on a board that went on is no result.
      const std::string &Text = Calls[After].Text;
      Result_.Halt->NeverRan.push_back(Text.substr(0, Text.rfind(" -> ")));
    }
  }
}

void BoardSession::Start(Sim::LoadedModule &Module) {
  Result_.StartStatus = Module.Start(Image_, Firmware_.SystemTable());
  RecordPhase("start");
  if (EFI_ERROR(Result_.StartStatus)) {
    Result_.StartFailure = "the driver's start returned " + StatusWithCode(Result_.StartStatus);
    for (auto Made = Result_.Calls.rbegin(); Made != Result_.Calls.rend(); ++Made) {
      if (!Made->PostMessageService && Made->Status == Result_.StartStatus) {
        Result_.StartFailure += ", the status of " + Made->Text;
        break;
      }
    }
  }
}

// One protocol call after the start, or why it was not made.
ActionResult BoardSession::Call(const Action &Step) {
  const size_t Phase = Result_.Phases.size();
  if (Result_.Halt) {
    Result_.Halt->NeverRan.push_back(PhaseName(Step));
    return {Phase,
            "not called: the board halted in " +
                (Result_.Halt->Phase == 0 ? std::string("the start") : Result_.Phases[Result_.Halt->Phase].Name),
            false};
  }
  const std::vector<EFI_HANDLE> NmiHandles = Firmware_.HandlesWith(NmiButtonGuid);
  auto *NmiButton = NmiHandles.empty() ? nullptr
                                       : static_cast<JORV_NMI_BUTTON_PROTOCOL *>(
                                             Firmware_.FindProtocol(NmiHandles.front(), NmiButtonGuid));
  auto *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware_.FindProtocol(Image_, DebugMaskGuid));
  const bool NeedsNmiButton = Step.What == Action::Kind::ReportPostMessage || Step.What == Action::Kind::GetInfo;
  if (NeedsNmiButton && NmiButton == nullptr) {
    return {Phase, "not called: the NMI-button protocol is not installed", false};
  }
  if (!NeedsNmiButton && Mask == nullptr) {
    return {Phase, "not called: the debug-mask protocol is not on the image handle", false};
  }
  switch (Step.What) {
    case Action::Kind::ReportPostMessage:
      return {Phase, Sim::StatusText(NmiButton->ReportPostMessage(NmiButton, static_cast<UINT32>(Step.Value))), true};
    case Action::Kind::GetInfo:
      return {Phase, Hex(NmiButton->GetInfo(NmiButton), 8), true};
    case Action::Kind::SetDebugMask:
      return {Phase, Sim::StatusText(Mask->SetDebugMask(Mask, Step.Value)), true};
    case Action::Kind::GetDebugMask: {
      UINTN Value = 0;
      const EFI_STATUS Status = Mask->GetDebugMask(Mask, &Value);
      return {Phase, EFI_ERROR(Status) ? Sim::StatusText(Status) : Sim::StatusText(Status) + ", " + Hex(Value, 16), true};
    }
  }
  return {Phase, "", false};
}

void BoardSession::RunActions(const std::vector<Action> &Actions) {
  for (const Action &Step : Actions) {
    Result_.Actions.push_back(Call(Step));
    RecordPhase(PhaseName(Step));
  }
}

void BoardSession::Harvest() {
  if (!Result_.Halt) {
    ReadLevel();
  }
  Result_.Com1After = UartStateOf(Platform_.Com1);
  Result_.Com2After = UartStateOf(Platform_.Com2);
  Result_.Com1 = Platform_.Com1.Transmitted();
  Result_.Com2 = Platform_.Com2.Transmitted();
  Result_.Com1Line = LineAt(Setup_, Platform_, Platform_.Com1, "COM1");
  Result_.Com2Line = LineAt(Setup_, Platform_, Platform_.Com2, "COM2");
  Result_.SimulatedNs = Platform_.Bus.Clock.NowNs();
  Result_.DiagnosticCodes = Platform_.PostCode.Values();
  Result_.LoopMarkers = Platform_.LoopMarker.Values();
  Result_.Breakpoints = static_cast<unsigned>(Result_.BreakpointNs.size());
  Result_.DeadLoopPasses = Result_.Halt && Result_.Halt->InDeadLoop ? 1 : Platform_.DeadLoopPasses();
  const Sim::SuperIo &Sio = Platform_.Sio;
  Result_.SuperIo = {Setup_.SuperIoPresent, Sio.EverUnlocked(), Sio.Exits(), Sio.IgnoredBeforeKey(),
                     Sio.IgnoredAfterExit(),
                     static_cast<unsigned>(Platform_.Bus.AccessesTo({Where_.SuperIoIndex, Where_.SuperIoData}).size())};
  Result_.UnexpectedCalls = Firmware_.UnexpectedCalls();
}

}  // namespace

RunResult RunBoard(const Options &Given, const std::vector<PostMessage> *Table, const std::string &ModulePath,
                   std::string &Error) {
  RunResult Result;
  Result.ModulePath = ModulePath;
  BoardSession Session(Given, Table, Result);
  // Loaded after the board, so it is unloaded before the board goes.
  const std::unique_ptr<Sim::LoadedModule> Module = Sim::LoadedModule::Load(ModulePath, Error);
  if (Module == nullptr) {
    return Result;
  }
  Session.Start(*Module);
  Session.RunActions(Given.Actions);
  Session.Harvest();
  return Result;
}

}  // namespace BoardSim
