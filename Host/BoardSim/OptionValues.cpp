// SPDX-License-Identifier: MIT
#include "OptionValues.h"

#include "Firmware/Guids.h"
#include "Firmware/SimFirmware.h"
#include "PortContract.h"
#include "Text.h"

#include <algorithm>
#include <cctype>

namespace BoardSim {

namespace {

// Guid is a reference, so the table only points at GUID objects defined elsewhere; ParseGuid
// copies the object when it returns a match.
struct NamedGuid {
  const char *Name;
  const EFI_GUID &Guid;
};
// ApplyFail's refusal text spells out these three names by hand, so a name added here has to be
// added there as well.
constexpr NamedGuid Guids[] = {
    {"nmi-button", NmiButtonGuid},
    {"post-message", PostMessageGuid},
    {"debug-mask", DebugMaskGuid},
};

// The boot services the simulated firmware lets fail on request.
constexpr const char *FailableServices[] = {
    "AllocatePool",       "FreePool",      "InstallProtocolInterface",          "UninstallProtocolInterface",
    "HandleProtocol",     "LocateProtocol", "InstallMultipleProtocolInterfaces", "UninstallMultipleProtocolInterfaces",
    "LocateHandleBuffer",
};

struct NamedTpl {
  const char *Name;
  EFI_TPL Tpl;
};
// ApplyTpl tries these names before it reads a number, so "notify" and 16 set the same level.
constexpr NamedTpl Tpls[] = {{"application", TPL_APPLICATION}, {"callback", TPL_CALLBACK}, {"notify", TPL_NOTIFY},
                             {"high", TPL_HIGH_LEVEL}};

// The ports a board decodes, for the check that no two overlap.
struct PortSpan {
  std::string Name;
  // Both ends are inclusive, and 32 bits wide so that a 16-bit base plus an offset cannot wrap
  // round to a low port.
  UINT32 First;
  UINT32 Last;
};

// Lists every span the board decodes, compares each pair once, then looks for Super I/O options
// that cannot hold together. The first problem found is the one returned; an empty string means
// none.
std::string PlacementProblem(const Board &Setup) {
  const Sim::Placement &Where = Setup.Where;
  std::vector<PortSpan> Spans = {
      {"COM1", Where.Com1Base, Where.Com1Base + 7u}, {"COM2", Where.Com2Base, Where.Com2Base + 7u},
      {"CMOS", Contract::CmosIndex, Contract::CmosData},
      {"the diagnostic code port", Contract::PostCodePort, Contract::PostCodePort},
      {"the loop marker port", Contract::LoopMarkerPort, Contract::LoopMarkerPort + 3u},  // 32-bit
  };
  // Without a Super I/O its two ports decode nothing, so they stay out of the comparison and
  // another device may sit there.
  if (Setup.SuperIoPresent) {
    Spans.push_back({"the Super I/O index port", Where.SuperIoIndex, Where.SuperIoIndex});
    Spans.push_back({"the Super I/O data port", Where.SuperIoData, Where.SuperIoData});
  }
  const auto Range = [](const PortSpan &Span) {
    return Span.First == Span.Last ? Hex(Span.First, 4) : Hex(Span.First, 4) + ".." + Hex(Span.Last, 4);
  };
  for (size_t First = 0; First < Spans.size(); ++First) {
    for (size_t Second = First + 1; Second < Spans.size(); ++Second) {
      const PortSpan &A = Spans[First];
      const PortSpan &B = Spans[Second];
      // Two inclusive spans overlap when each starts no later than the other ends. COM1 at 0x3F8
      // ends at 0x3FF: a COM2 base of 0x3F8 collides, one of 0x400 does not, since 0x400 <= 0x3FF
      // is false.
      if (A.First <= B.Last && B.First <= A.Last) {
        return A.Name + " at " + Range(A) + " overlaps " + B.Name + " at " + Range(B);
      }
    }
  }
  // The ports count as given only when they differ from the defaults. The exit key needs its own
  // flag, ExitKeyGiven, because its byte alone does not show whether the option was used.
  if (!Setup.SuperIoPresent &&
      (Where.SuperIoIndex != Sim::SuperIo::DefaultIndexPort || Where.SuperIoData != Sim::SuperIo::DefaultDataPort ||
       !Where.SuperIoEntryKey.empty() || Setup.ExitKeyGiven || Where.Com1SioBase || Where.Com2SioBase)) {
    return "--sio-ports, --sio-key, --sio-exit-key or --sio-base and --no-sio contradict each other";
  }
  if (Setup.ExitKeyGiven && Where.SuperIoEntryKey.empty()) {
    return "--sio-exit-key without --sio-key: a Super I/O without an entry key has no configuration mode to leave";
  }
  return "";
}

// Earlier firmware programs a UART only where something decoded it: the chipset, or the Super I/O
// with the UART's device active at its base when the driver starts.
std::string HandoffProblem(const Board &Setup, const UartSetup &Uart, UINT16 Base, bool ByChipset,
                           const std::optional<UINT8> &Activate, const std::optional<UINT16> &SioBase,
                           const char *Name, UINT8 Device) {
  // A register explicitly set to 0 asks for nothing earlier firmware had to write, so "lcr=0"
  // alone does not count as programmed, while "lcr=0x03" does.
  const bool Programmed = Uart.Programmed || Uart.Lcr.value_or(0) != 0 || Uart.FifoEnabled.value_or(false) ||
                          Uart.Ier.value_or(0) != 0 || Uart.Mcr.value_or(0) != 0;
  // A UART the chipset decodes is reachable whatever the Super I/O holds, so the remaining checks
  // concern only one that depends on the Super I/O.
  if (!Programmed || ByChipset) {
    return "";
  }
  const std::string Lower = Name == std::string("COM1") ? "com1" : "com2";
  const std::string Refused = "--" + Lower + ": earlier firmware cannot have programmed " + Name + " at " + Hex(Base, 3) +
                              ", since nothing decoded it before the driver ran: ";
  if (!Setup.SuperIoPresent) {
    return Refused + "there is no Super I/O and the chipset does not decode it (chipset-decode " + Lower + ")";
  }
  const std::string DeviceName = "device " + std::to_string(Device) + " (" + Name + ")";
  // No activate value given counts as 0, that is inactive. Only the active bit is tested, so other
  // bits in the value make no difference.
  if ((Activate.value_or(0) & Contract::SioActive) == 0) {
    return Refused + "the Super I/O's " + DeviceName + " is inactive at hand-off (sio-activate " + Lower +
           "=0x01, with sio-base " + Lower + "=" + Hex(Base, 3) + ", says earlier firmware routed it)";
  }
  // With no --sio-base the device holds 0x0000 at hand-off, which never equals a base ApplyUart
  // accepts. An active device therefore still needs its base stated before its UART can count as
  // programmed.
  if (HandoffSioBase(SioBase) != Base) {
    return Refused + "the Super I/O's " + DeviceName + " decodes " + Hex(HandoffSioBase(SioBase), 4) +
           " at hand-off, not " + Hex(Base, 3) + " (sio-base " + Lower + "=" + Hex(Base, 3) + ")";
  }
  return "";
}

}  // namespace

// Never returns an empty list: text without the separator comes back as one part, and empty text
// as one empty part. Empty parts are kept, so "a,,b" gives three and "a," gives two.
std::vector<std::string> Split(const std::string &Text, char Separator) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find(Separator, Start);
    Parts.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) {
      return Parts;
    }
    // After a trailing separator Start equals the text's length, which substr accepts and answers
    // with an empty string, so the last empty part is still added.
    Start = End + 1;
  }
}

// "VALUE ... is not a number" / "does not fit 8 bits" in the words of the option.
std::string Read(const std::string &What, const std::string &Text, unsigned Bits, UINT64 &Out) {
  // Out is written only on success. Callers start it at 0, so one that stores the number before
  // looking at the problem stores 0, not an indeterminate value.
  const Number Value = ReadNumber(Text, Bits);
  if (!Value.Problem.empty()) {
    return What + " \"" + Text + "\" " + Value.Problem;
  }
  Out = Value.Value;
  return "";
}

namespace {

// Whether Word on the command line names the status the reports print as Name: the name in lower
// case, each blank a hyphen or left out ("out-of-resources"; "timeout" as well as "time-out").
bool NamesStatus(const std::string &Word, const std::string &Name) {
  // At is the position in Word still to be matched. For "Time out" against "timeout", the blank
  // finds "o" rather than a hyphen, consumes nothing, and the match goes on. Only Name is lowered,
  // so a Word with capitals does not match.
  size_t At = 0;
  for (const char Character : Name) {
    if (Character == ' ') {
      if (At < Word.size() && Word[At] == '-') {
        ++At;
      }
    } else if (At < Word.size() && Word[At] == static_cast<char>(std::tolower(static_cast<unsigned char>(Character)))) {
      ++At;
    } else {
      return false;
    }
  }
  // Characters left over in Word mean a longer word that merely begins with the name, which is no
  // match.
  return At == Word.size();
}

}  // namespace

namespace {

// Takes one of the known names or the 8-4-4-4-12 form. Anything else gives nullopt, which
// ApplyFail turns into its refusal.
std::optional<EFI_GUID> ParseGuid(const std::string &Text) {
  for (const NamedGuid &Named : Guids) {
    if (Text == Named.Name) {
      return Named.Guid;
    }
  }
  const std::vector<std::string> Groups = Split(Text, '-');
  constexpr size_t Lengths[] = {8, 4, 4, 4, 12};
  if (Groups.size() != 5) {
    return std::nullopt;
  }
  for (size_t Group = 0; Group < 5; ++Group) {
    // The length is checked as well as the digits, since a short group would still parse as a
    // number. It also guarantees that the casts below drop no bits: 8 digits fill 32 bits, 4 fill
    // 16.
    if (Groups[Group].size() != Lengths[Group] || !ParseNumber("0x" + Groups[Group])) {
      return std::nullopt;
    }
  }
  EFI_GUID Guid{};
  Guid.Data1 = static_cast<UINT32>(*ParseNumber("0x" + Groups[0]));
  Guid.Data2 = static_cast<UINT16>(*ParseNumber("0x" + Groups[1]));
  Guid.Data3 = static_cast<UINT16>(*ParseNumber("0x" + Groups[2]));
  // The last two groups are bytes in the order written, not one number. Joined they are 16 digits:
  // Data4[0] comes from digits 0 and 1, and Data4[2] is the first byte of the 12-digit group.
  const std::string Tail = Groups[3] + Groups[4];
  for (size_t Byte = 0; Byte < 8; ++Byte) {
    Guid.Data4[Byte] = static_cast<UINT8>(*ParseNumber("0x" + Tail.substr(2 * Byte, 2)));
  }
  return Guid;
}

}  // namespace

std::string ApplyCmos(Options &Target, const std::string &Value) {
  const size_t Equals = Value.find('=');
  if (Equals == std::string::npos) {
    return "--cmos wants REGISTER=VALUE, for example 0x6f=0x06";
  }
  UINT64 Register = 0;
  UINT64 Byte = 0;
  // Read at 64 bits so that a register such as 0x100 gets the message below about the last
  // register instead of one about a width.
  std::string Problem = Read("CMOS register", Value.substr(0, Equals), 64, Register);
  if (Problem.empty() && Register > 0x7F) {
    Problem = "CMOS register " + Value.substr(0, Equals) + " is past the last one, 0x7F";
  }
  if (Problem.empty()) {
    Problem = Read("CMOS value", Value.substr(Equals + 1), 8, Byte);
  }
  if (Problem.empty()) {
    // Settings are appended in the order given, and a register named twice is kept twice.
    Target.Setup.Cmos.emplace_back(static_cast<UINT8>(Register), static_cast<UINT8>(Byte));
  }
  return Problem;
}

namespace {

// "com1=VALUE" or "com2=VALUE" for a Super I/O device's register: which UART's, and the value.
std::string ReadDeviceValue(const std::string &Option, const std::string &Value, const std::string &What, unsigned Bits,
                            const char *Form, bool &Com1, UINT64 &Number) {
  // Without an equals sign, Port becomes the whole text; the check below refuses that case before
  // Equals + 1 is used.
  const size_t Equals = Value.find('=');
  const std::string Port = Value.substr(0, Equals);
  if (Equals == std::string::npos || (Port != "com1" && Port != "com2")) {
    return Option + " wants com1=" + Form + " or com2=" + Form;
  }
  Com1 = Port == "com1";
  return Read(What, Value.substr(Equals + 1), Bits, Number);
}

}  // namespace

// Giving the option again for the same UART replaces its value. A value of 0 is still stored as
// given, so BoardProblem refuses it together with --no-sio.
std::string ApplySioActivate(Options &Target, const std::string &Value) {
  bool Com1 = false;
  UINT64 Byte = 0;
  const std::string Problem = ReadDeviceValue("--sio-activate", Value, "activate value", 8, "VALUE", Com1, Byte);
  if (Problem.empty()) {
    (Com1 ? Target.Setup.Com1Activate : Target.Setup.Com2Activate) = static_cast<UINT8>(Byte);
  }
  return Problem;
}

namespace {
// Ends both of ApplyUart's refusals about a setting's form or name, so it has to list the same
// keys as the branches there.
constexpr const char *UartKeys = "(keys base, lcr, divisor, fifo, ier, mcr, busy; programmed, stuck[=LSR], absent)";
}  // namespace

// Changes Uart and Base as it reads, setting by setting. After a refusal the earlier settings are
// already applied, so a caller must not go on with the target when the result is not empty.
std::string ApplyUart(UartSetup &Uart, UINT16 &Base, const std::string &Option, const std::string &Value) {
  for (const std::string &Setting : Split(Value, ',')) {
    const size_t Equals = Setting.find('=');
    const std::string Key = Setting.substr(0, Equals);
    const std::string Text = Equals == std::string::npos ? "" : Setting.substr(Equals + 1);
    if (Setting == "absent") {
      Uart.Absent = true;
      continue;
    }
    // The bare word stands for an LSR that reads 0x00; "stuck=VALUE" has an equals sign and
    // reaches the branch further down.
    if (Setting == "stuck") {
      Uart.StuckLsr = 0x00;
      continue;
    }
    if (Setting == "programmed") {
      Uart.Programmed = true;
      continue;
    }
    if (Equals == std::string::npos) {
      return Option + " setting \"" + Setting + "\" wants KEY=VALUE " + UartKeys;
    }
    UINT64 Number = 0;
    std::string Problem;
    if (Key == "base") {
      Problem = Read(Option + " base", Text, 16, Number);
      // 0x3F8 is 127 times 8 and passes, while 0x3FA leaves 2 and is refused. The highest base
      // that passes is 0xFFF8, whose eighth register is port 0xFFFF.
      if (Problem.empty() && (Number % 8 != 0 || Number == 0)) {
        Problem = Option + " base " + Text + " is not a UART's base: its 8 registers start at a non-zero multiple of 8";
      }
      Base = static_cast<UINT16>(Number);
    } else if (Key == "lcr" || Key == "ier" || Key == "mcr") {
      Problem = Read(Option + " " + Key, Text, 8, Number);
      (Key == "lcr" ? Uart.Lcr : Key == "ier" ? Uart.Ier : Uart.Mcr) = static_cast<UINT8>(Number);
    } else if (Key == "divisor") {
      Problem = Read(Option + " divisor", Text, 16, Number);
      Uart.Divisor = static_cast<UINT16>(Number);
    } else if (Key == "busy") {
      Problem = Read(Option + " busy", Text, 64, Number);
      if (Problem.empty() && Number > 100000) {
        Problem = Option + " busy " + Text + " is more polls than the simulator allows (100000)";
      }
      Uart.BusyPolls = static_cast<unsigned>(Number);
    } else if (Key == "stuck") {
      Problem = Read(Option + " stuck", Text, 8, Number);
      Uart.StuckLsr = static_cast<UINT8>(Number);
    } else if (Key == "fifo") {
      if (Text != "on" && Text != "off") {
        return Option + " fifo wants on or off, not \"" + Text + "\"";
      }
      // "off" is stored as false, not left empty, so it overrides the enabled FIFO that
      // "programmed" would otherwise imply in HandoffFifo.
      Uart.FifoEnabled = Text == "on";
    } else {
      return Option + " has no setting \"" + Key + "\" " + UartKeys;
    }
    if (!Problem.empty()) {
      return Problem;
    }
  }
  // Checked after the loop so that the order of settings does not matter: "absent,lcr=0x03" and
  // "lcr=0x03,absent" are both refused. A base may accompany "absent", as it says which ports go
  // unanswered.
  if (Uart.Absent && (Uart.Programmed || Uart.Lcr || Uart.Divisor || Uart.FifoEnabled || Uart.Ier || Uart.Mcr ||
                      Uart.BusyPolls != 0 || Uart.StuckLsr)) {
    return Option + " absent: a port nothing decodes has no other setting";
  }
  if (Uart.StuckLsr && Uart.BusyPolls != 0) {
    return Option + " stuck and busy contradict each other";
  }
  return "";
}

std::string ApplySioPorts(Options &Target, const std::string &Value) {
  const std::vector<std::string> Ports = Split(Value, ',');
  if (Ports.size() != 2) {
    return "--sio-ports wants INDEX,DATA, for example 0x2E,0x2F";
  }
  UINT64 Index = 0;
  UINT64 Data = 0;
  std::string Problem = Read("Super I/O index port", Ports[0], 16, Index);
  if (Problem.empty()) {
    Problem = Read("Super I/O data port", Ports[1], 16, Data);
  }
  if (Problem.empty() && Index == Data) {
    Problem = "--sio-ports: the index and the data port are both " + Ports[0];
  }
  // Stored even when there is a problem, so the ports mean something only if the returned string
  // is empty.
  Target.Setup.Where.SuperIoIndex = static_cast<UINT16>(Index);
  Target.Setup.Where.SuperIoData = static_cast<UINT16>(Data);
  return Problem;
}

std::string ApplySioBase(Options &Target, const std::string &Value) {
  bool Com1 = false;
  UINT64 Base = 0;
  const std::string Problem = ReadDeviceValue("--sio-base", Value, "Super I/O base", 16, "BASE", Com1, Base);
  // Any 16-bit value is accepted, 0 included, unlike a UART's own base. Whether it agrees with
  // that base is left to HandoffProblem, and only for a UART already programmed.
  if (Problem.empty()) {
    (Com1 ? Target.Setup.Where.Com1SioBase : Target.Setup.Where.Com2SioBase) = static_cast<UINT16>(Base);
  }
  return Problem;
}

std::string ApplySioExitKey(Options &Target, const std::string &Value) {
  UINT64 Byte = 0;
  std::string Problem = Read("Super I/O exit key", Value, 8, Byte);
  Target.Setup.Where.SuperIoExitKey = static_cast<UINT8>(Byte);
  // PlacementProblem relies on this flag to refuse an exit key without an entry key or without a
  // Super I/O.
  Target.Setup.ExitKeyGiven = true;
  return Problem;
}

namespace {
constexpr size_t SioKeyMaximum = 8;
}  // namespace

std::string ApplySioKey(Options &Target, const std::string &Value) {
  const std::vector<std::string> Bytes = Split(Value, ',');
  if (Bytes.size() > SioKeyMaximum) {
    return "--sio-key has " + std::to_string(Bytes.size()) + " bytes, more than the " +
           std::to_string(SioKeyMaximum) + " a key may have";
  }
  // Collected apart from the target, so a bad byte leaves an earlier key untouched. Split returns
  // at least one part, so a key stored here is never empty, and an empty one keeps meaning that no
  // entry key is needed.
  std::vector<UINT8> Key;
  for (const std::string &Byte : Bytes) {
    UINT64 Number = 0;
    if (std::string Problem = Read("Super I/O key byte", Byte, 8, Number); !Problem.empty()) {
      return Problem;
    }
    Key.push_back(static_cast<UINT8>(Number));
  }
  Target.Setup.Where.SuperIoEntryKey = Key;
  return "";
}

std::string ApplyChipsetDecode(Options &Target, const std::string &Value) {
  // Flags are only ever set, so repeated options add up: "com1" followed by "com2" equals
  // "com1,com2".
  for (const std::string &Port : Split(Value, ',')) {
    if (Port != "com1" && Port != "com2") {
      return "--chipset-decode wants com1, com2 or com1,com2, not \"" + Value + "\"";
    }
    (Port == "com1" ? Target.Setup.Where.Com1ByChipset : Target.Setup.Where.Com2ByChipset) = true;
  }
  return "";
}

// Takes SERVICE, then optionally :GUID, then optionally =STATUS, and strips them from the right.
// "LocateProtocol:debug-mask=device-error" first loses the status, then the GUID, leaving the
// service name in Rest. Without a status the call fails with EFI_OUT_OF_RESOURCES.
std::string ApplyFail(Options &Target, const std::string &Value) {
  ServiceFailure Failure{"", std::nullopt, EFI_OUT_OF_RESOURCES};
  std::string Rest = Value;
  if (const size_t Equals = Rest.find('='); Equals != std::string::npos) {
    const auto Status = StatusByName(Rest.substr(Equals + 1));
    // EFI_ERROR tests the top bit, so success and warning codes are refused here although
    // StatusByName accepts them.
    if (!Status || !EFI_ERROR(*Status)) {
      return "--fail status \"" + Rest.substr(Equals + 1) +
             "\" is neither an error status's name (out-of-resources, device-error, ...) nor a number with bit 63 set";
    }
    Failure.Status = *Status;
    Rest = Rest.substr(0, Equals);
  }
  if (const size_t Colon = Rest.find(':'); Colon != std::string::npos) {
    Failure.Guid = ParseGuid(Rest.substr(Colon + 1));
    if (!Failure.Guid) {
      return "--fail GUID \"" + Rest.substr(Colon + 1) +
             "\" is neither 8-4-4-4-12 hexadecimal digits nor nmi-button, post-message or debug-mask";
    }
    Rest = Rest.substr(0, Colon);
  }
  // Compared last, when Rest holds nothing but the name. The match is case-sensitive.
  if (std::find(std::begin(FailableServices), std::end(FailableServices), Rest) == std::end(FailableServices)) {
    std::string Known;
    for (const char *Name : FailableServices) {
      Known += (Known.empty() ? "" : ", ") + std::string(Name);
    }
    return "--fail: \"" + Rest + "\" is not a boot service that can be made to fail (" + Known + ")";
  }
  Failure.Service = Rest;
  Target.Setup.Failures.push_back(Failure);
  return "";
}

std::string ApplyTpl(Options &Target, const std::string &Value) {
  for (const NamedTpl &Named : Tpls) {
    if (Value == Named.Name) {
      Target.Setup.Tpl = Named.Tpl;
      return "";
    }
  }
  UINT64 Tpl = 0;
  std::string Problem = Read("--tpl", Value, 64, Tpl);
  // Levels between the named ones, such as 5, are accepted. A malformed number and one above 31
  // get the same message, so Read's own wording is dropped.
  if (!Problem.empty() || Tpl > TPL_HIGH_LEVEL) {
    return "--tpl wants application, callback, notify, high or a level from 0 to 31, not \"" + Value + "\"";
  }
  Target.Setup.Tpl = Tpl;
  return "";
}

std::string ApplyReport(Options &Target, const std::string &Value) {
  for (const std::string &Id : Split(Value, ',')) {
    UINT64 Number = 0;
    if (std::string Problem = Read("message ID", Id, 32, Number); !Problem.empty()) {
      return "--report: " + Problem;
    }
    // Each ID becomes an action of its own, in the order written, and a repeated ID is reported
    // again.
    Target.Actions.push_back({Action::Kind::ReportPostMessage, Number});
  }
  return "";
}

// Holds the checks that span several options, so it gives a meaningful answer only once all of
// them have been applied. The first problem found is returned, with COM1's hand-off judged before
// COM2's.
std::string BoardProblem(const Board &Setup) {
  const Sim::Placement &Where = Setup.Where;
  if (!Setup.SuperIoPresent && (Setup.Com1Activate || Setup.Com2Activate)) {
    return "--sio-activate and --no-sio contradict each other";
  }
  if (std::string Problem = PlacementProblem(Setup); !Problem.empty()) {
    return Problem;
  }
  if (std::string Problem = HandoffProblem(Setup, Setup.Com1, Where.Com1Base, Where.Com1ByChipset, Setup.Com1Activate,
                                           Where.Com1SioBase, "COM1", Contract::SioCom1Device);
      !Problem.empty()) {
    return Problem;
  }
  return HandoffProblem(Setup, Setup.Com2, Where.Com2Base, Where.Com2ByChipset, Setup.Com2Activate, Where.Com2SioBase,
                        "COM2", Contract::SioCom2Device);
}

std::optional<EFI_STATUS> StatusByName(const std::string &Name) {
  for (const auto &[Status, Text] : Sim::NamedStatuses()) {
    if (NamesStatus(Name, Text)) {
      return Status;
    }
  }
  // Any number is accepted here, error or not; a caller that needs an error has to test for it, as
  // ApplyFail does.
  if (const auto Value = ParseNumber(Name)) {
    return *Value;
  }
  return std::nullopt;
}

// An explicit value wins over what "programmed" implies: "programmed,lcr=0x1A" gives 0x1A,
// "programmed" alone 0x03 (8 data bits, no parity, one stop bit), and neither gives 0x00. The
// divisor and the FIFO below follow the same order.
UINT8 HandoffLcr(const UartSetup &Uart) { return Uart.Lcr.value_or(Uart.Programmed ? 0x03 : 0x00); }
UINT16 HandoffDivisor(const UartSetup &Uart) { return Uart.Divisor.value_or(Uart.Programmed ? 1 : 0); }
bool HandoffFifo(const UartSetup &Uart) { return Uart.FifoEnabled.value_or(Uart.Programmed); }
UINT16 HandoffSioBase(const std::optional<UINT16> &Given) { return Given.value_or(0x0000); }

}  // namespace BoardSim
