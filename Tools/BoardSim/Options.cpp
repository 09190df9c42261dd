// SPDX-License-Identifier: MIT
#include "Options.h"

#include "Firmware/Guids.h"
#include "Firmware/SimFirmware.h"
#include "InputFile.h"
#include "PortContract.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace BoardSim {

namespace {

using Handler = std::string (*)(Options &, const std::string &);

// One row serves three readers: ParseOptions and ApplyBoardText look a name up and call Apply, and
// UsageText prints the rest. Argument decides whether a value is demanded or refused. Apply
// returns an empty string on success, otherwise the problem in words; a flag's Apply gets an empty
// value.
struct OptionSpec {
  const char *Name;
  const char *Argument;  // nullptr: a flag without a value
  const char *Help;
  Handler Apply;
};

// Guid refers to the firmware's own constant rather than holding a copy. ApplyFail spells these
// names out in its refusal, so a new entry needs a change there too.
struct NamedGuid {
  const char *Name;
  const EFI_GUID &Guid;
};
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
constexpr NamedTpl Tpls[] = {{"application", TPL_APPLICATION}, {"callback", TPL_CALLBACK}, {"notify", TPL_NOTIFY},
                             {"high", TPL_HIGH_LEVEL}};

// Empty parts are kept: "a,,b" gives three parts, a trailing separator adds an empty last one, and
// an empty text gives one empty part. The result is therefore never an empty list, and a stray
// comma reaches the caller as a part it can refuse.
std::vector<std::string> Split(const std::string &Text, char Separator) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find(Separator, Start);
    Parts.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) {
      return Parts;
    }
    Start = End + 1;
  }
}

// "VALUE ... is not a number" / "does not fit 8 bits" in the words of the option.
std::string Read(const std::string &What, const std::string &Text, unsigned Bits, UINT64 &Out) {
  const Number Value = ReadNumber(Text, Bits);
  if (!Value.Problem.empty()) {
    return What + " \"" + Text + "\" " + Value.Problem;
  }
  // Out is written only on success. Callers set it to 0 beforehand, so after a problem they still
  // hold a defined value.
  Out = Value.Value;
  return "";
}

// Whether Word on the command line names the status the reports print as Name: the name in lower
// case, each blank a hyphen or left out ("out-of-resources"; "timeout" as well as "time-out").
bool NamesStatus(const std::string &Word, const std::string &Name) {
  size_t At = 0;
  for (const char Character : Name) {
    // A blank in Name uses up a hyphen in Word if there is one and otherwise nothing, which is how
    // both spellings match. Only Name is lowered, so a Word with capitals does not match.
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
  // Word has to be used up as well, or a longer word that merely begins with the name would match.
  return At == Word.size();
}

// Takes one of the short names or the 8-4-4-4-12 form, without braces. The digits carry no prefix
// of their own, so 0x is put in front of each group to have it read as hexadecimal.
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
    // The exact lengths keep each group within the field it is cast to, for example 8 digits for
    // the 32 bits of Data1. The dereferences below rely on this check having passed for all five
    // groups.
    if (Groups[Group].size() != Lengths[Group] || !ParseNumber("0x" + Groups[Group])) {
      return std::nullopt;
    }
  }
  EFI_GUID Guid{};
  Guid.Data1 = static_cast<UINT32>(*ParseNumber("0x" + Groups[0]));
  Guid.Data2 = static_cast<UINT16>(*ParseNumber("0x" + Groups[1]));
  Guid.Data3 = static_cast<UINT16>(*ParseNumber("0x" + Groups[2]));
  // The last two groups make 16 digits, two for each byte of Data4 in the order written: byte 0
  // takes digits 0 and 1, byte 2 takes digits 4 and 5, the first of the last group.
  const std::string Tail = Groups[3] + Groups[4];
  for (size_t Byte = 0; Byte < 8; ++Byte) {
    Guid.Data4[Byte] = static_cast<UINT8>(*ParseNumber("0x" + Tail.substr(2 * Byte, 2)));
  }
  return Guid;
}

// Splits at the first equals sign: in 0x6f=0x06 it stands at index 4, which gives register 0x6F
// and value 0x06.
std::string ApplyCmos(Options &Target, const std::string &Value) {
  const size_t Equals = Value.find('=');
  if (Equals == std::string::npos) {
    return "--cmos wants REGISTER=VALUE, for example 0x6f=0x06";
  }
  UINT64 Register = 0;
  UINT64 Byte = 0;
  // Read with 64 bits although a register needs 7, so that 0x100 is told it is past the last
  // register instead of that it does not fit a width.
  std::string Problem = Read("CMOS register", Value.substr(0, Equals), 64, Register);
  if (Problem.empty() && Register > 0x7F) {
    Problem = "CMOS register " + Value.substr(0, Equals) + " is past the last one, 0x7F";
  }
  if (Problem.empty()) {
    Problem = Read("CMOS value", Value.substr(Equals + 1), 8, Byte);
  }
  if (Problem.empty()) {
    // Appended, not looked up and replaced: a register given twice stands in the list twice, in
    // the order given.
    Target.Setup.Cmos.emplace_back(static_cast<UINT8>(Register), static_cast<UINT8>(Byte));
  }
  return Problem;
}

std::string ApplySioActivate(Options &Target, const std::string &Value) {
  const size_t Equals = Value.find('=');
  const std::string Port = Value.substr(0, Equals);
  // Without an equals sign Port is the whole text, so a bare com1 would pass the name test; the
  // test on Equals is what refuses it.
  if (Equals == std::string::npos || (Port != "com1" && Port != "com2")) {
    return "--sio-activate wants com1=VALUE or com2=VALUE";
  }
  UINT64 Byte = 0;
  const std::string Problem = Read("activate value", Value.substr(Equals + 1), 8, Byte);
  if (Problem.empty()) {
    (Port == "com1" ? Target.Setup.Com1Activate : Target.Setup.Com2Activate) = static_cast<UINT8>(Byte);
  }
  return Problem;
}

// Quoted by two refusals in ApplyUart. It has to be kept in step with the keys the chain there
// accepts.
constexpr const char *UartKeys = "(keys base, lcr, divisor, fifo, ier, mcr, busy; stuck[=LSR], absent)";

// Applies a comma-separated list to one UART, left to right, so a repeated key takes its last
// value. Base comes separately because the port addresses are kept with the board's placement, not
// in UartSetup. Settings go straight into the target: after a problem the earlier ones are already
// stored, so the caller has to give up the options as a whole.
std::string ApplyUart(UartSetup &Uart, UINT16 &Base, const std::string &Option, const std::string &Value) {
  for (const std::string &Setting : Split(Value, ',')) {
    const size_t Equals = Setting.find('=');
    const std::string Key = Setting.substr(0, Equals);
    const std::string Text = Equals == std::string::npos ? "" : Setting.substr(Equals + 1);
    // absent and a bare stuck are compared as whole settings, before the test that demands an
    // equals sign. absent=1 gets past both and ends as an unknown key.
    if (Setting == "absent") {
      Uart.Absent = true;
      continue;
    }
    if (Setting == "stuck") {
      // A bare stuck means an LSR of 0x00; stuck=V is handled with the other keys further down.
      Uart.StuckLsr = 0x00;
      continue;
    }
    if (Equals == std::string::npos) {
      return Option + " setting \"" + Setting + "\" wants KEY=VALUE " + UartKeys;
    }
    UINT64 Number = 0;
    std::string Problem;
    if (Key == "base") {
      Problem = Read(Option + " base", Text, 16, Number);
      // 0x3F8 is 127 times 8 and passes, while 0x3FA leaves a remainder of 2. Zero is a multiple
      // of 8 too, so it needs a test of its own.
      if (Problem.empty() && (Number % 8 != 0 || Number == 0)) {
        Problem = Option + " base " + Text + " is not a UART's base: its 8 registers start at a non-zero multiple of 8";
      }
      // Stored before Problem is looked at, as in the branches below; the check at the foot of the
      // loop then returns it. The stored value counts only when the function returns an empty
      // string.
      Base = static_cast<UINT16>(Number);
    } else if (Key == "lcr" || Key == "ier" || Key == "mcr") {
      Problem = Read(Option + " " + Key, Text, 8, Number);
      (Key == "lcr" ? Uart.Lcr : Key == "ier" ? Uart.Ier : Uart.Mcr) = static_cast<UINT8>(Number);
    } else if (Key == "divisor") {
      Problem = Read(Option + " divisor", Text, 16, Number);
      Uart.Divisor = static_cast<UINT16>(Number);
    } else if (Key == "busy") {
      Problem = Read(Option + " busy", Text, 64, Number);
      // Reading 64 bits lets a huge count meet this message with the actual limit in it. The limit
      // also keeps the cast to unsigned below from losing anything.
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
      Uart.FifoEnabled = Text == "on";
    } else {
      return Option + " has no setting \"" + Key + "\" " + UartKeys;
    }
    if (!Problem.empty()) {
      return Problem;
    }
  }
  // Checked after the loop because the settings may come in any order. Uart keeps its state
  // between calls, so a contradiction spread over two --com1 options is found as well.
  if (Uart.Absent && (Uart.Lcr || Uart.Divisor || Uart.FifoEnabled || Uart.Ier || Uart.Mcr || Uart.BusyPolls != 0 ||
                      Uart.StuckLsr)) {
    return Option + " absent: a port nothing decodes has no other setting";
  }
  // A stuck LSR reads the same value for ever, while busy counts polls after which the reading
  // changes.
  if (Uart.StuckLsr && Uart.BusyPolls != 0) {
    return Option + " stuck and busy contradict each other";
  }
  return "";
}

// Takes exactly two ports. Only a clash between these two is found here; a clash with another
// device waits for PlacementProblem, because a later option may still move either side.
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
  Target.Setup.Where.SuperIoIndex = static_cast<UINT16>(Index);
  Target.Setup.Where.SuperIoData = static_cast<UINT16>(Data);
  return Problem;
}

constexpr size_t SioKeyMaximum = 8;

// The key is built aside and stored once all bytes have been read, so a bad byte leaves the
// previous key in place. A second --sio-key replaces the first instead of adding to it.
std::string ApplySioKey(Options &Target, const std::string &Value) {
  const std::vector<std::string> Bytes = Split(Value, ',');
  if (Bytes.size() > SioKeyMaximum) {
    return "--sio-key has " + std::to_string(Bytes.size()) + " bytes, more than the " +
           std::to_string(SioKeyMaximum) + " a key may have";
  }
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

// Flags are only ever set here, so options add up: --chipset-decode com1 followed by
// --chipset-decode com2 marks both, and no later option takes a mark away.
std::string ApplyChipsetDecode(Options &Target, const std::string &Value) {
  for (const std::string &Port : Split(Value, ',')) {
    if (Port != "com1" && Port != "com2") {
      return "--chipset-decode wants com1, com2 or com1,com2, not \"" + Value + "\"";
    }
    (Port == "com1" ? Target.Setup.Where.Com1ByChipset : Target.Setup.Where.Com2ByChipset) = true;
  }
  return "";
}

// Takes the text apart from the back: first the status after the equals sign, then the GUID after
// the colon, and what is left is the service. HandleProtocol:nmi-button=device-error thus becomes
// HandleProtocol:nmi-button, then HandleProtocol. The other way round, the GUID text would still
// have the status attached.
std::string ApplyFail(Options &Target, const std::string &Value) {
  ServiceFailure Failure{"", std::nullopt, EFI_OUT_OF_RESOURCES};
  std::string Rest = Value;
  if (const size_t Equals = Rest.find('='); Equals != std::string::npos) {
    const auto Status = StatusByName(Rest.substr(Equals + 1));
    // StatusByName also accepts statuses that are no errors. They are refused here, since a call
    // that is to fail has to return a value EFI_ERROR recognises.
    if (!Status || !EFI_ERROR(*Status)) {
      return "--fail status \"" + Rest.substr(Equals + 1) +
             "\" is neither an error status's name (out-of-resources, device-error, ...) nor a number with bit 63 set";
    }
    Failure.Status = *Status;
    Rest = Rest.substr(0, Equals);
  }
  // Without a colon Failure.Guid stays empty, and the failure then covers every call of the
  // service, whichever GUID it names.
  if (const size_t Colon = Rest.find(':'); Colon != std::string::npos) {
    Failure.Guid = ParseGuid(Rest.substr(Colon + 1));
    if (!Failure.Guid) {
      return "--fail GUID \"" + Rest.substr(Colon + 1) +
             "\" is neither 8-4-4-4-12 hexadecimal digits nor nmi-button, post-message or debug-mask";
    }
    Rest = Rest.substr(0, Colon);
  }
  // The name has to match exactly, capitals included. The refusal lists the same array, so it
  // follows a change of the services by itself.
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

// Tries the four names first, then a number. Levels between the named ones are accepted too, for
// example 5; the upper bound is TPL_HIGH_LEVEL, 31.
std::string ApplyTpl(Options &Target, const std::string &Value) {
  for (const NamedTpl &Named : Tpls) {
    if (Value == Named.Name) {
      Target.Setup.Tpl = Named.Tpl;
      return "";
    }
  }
  UINT64 Tpl = 0;
  std::string Problem = Read("--tpl", Value, 64, Tpl);
  // Read's own problem text is dropped in favour of one message that also names the words allowed.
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
    // Each ID becomes an action of its own in the list that --get-info and the debug-mask options
    // also add to. --report 1,2 --get-info leaves three entries, in that order.
    Target.Actions.push_back({Action::Kind::ReportPostMessage, Number});
  }
  return "";
}

// Declared ahead because the two depend on each other: Specs holds a pointer to this function, and
// the function gets back to Specs through ApplyBoardText and FindSpec.
std::string ApplyBoardFile(Options &Target, const std::string &Path);

// The order here is the order in the usage text. The lambdas capture nothing, which is what lets
// them convert to the plain function pointer Handler. An option that a board file may use has to
// be entered in BoardSettings as well.
constexpr OptionSpec Specs[] = {
    {"--cmos", "REG=VALUE", "a CMOS byte before the start (REG 0x00..0x7F); repeatable, a later one wins",
     ApplyCmos},
    {"--sio-activate", "com1|com2=VALUE",
     "the Super I/O activate register (0x30) of COM1's logical device 3 or COM2's device 2 (default 0x00)",
     ApplySioActivate},
    {"--no-sio", nullptr, "no Super I/O on the LPC bus: its ports read 0xFF and ignore writes",
     [](Options &Target, const std::string &) {
       Target.Setup.SuperIoPresent = false;
       return std::string();
     }},
    {"--chipset-decode", "com1[,com2]",
     "UARTs the chipset decodes at their base by itself, with no Super I/O in the way (default: each UART is "
     "Super I/O logical device 3 or 2 and answers only while it is activated at that base)",
     ApplyChipsetDecode},
    {"--com1", "SETTINGS", "COM1 as earlier firmware left it: base=V (default 0x3F8),lcr=V,divisor=N,fifo=on|off,ier=V,mcr=V,busy=N; "
     "or stuck (LSR reads 0x00 for ever; stuck=V: reads V), or absent (nothing decodes it: reads 0xFF)",
     [](Options &Target, const std::string &Value) {
       return ApplyUart(Target.Setup.Com1, Target.Setup.Where.Com1Base, "--com1", Value);
     }},
    {"--com2", "SETTINGS", "COM2, the same settings as --com1 (base default 0x2F8)",
     [](Options &Target, const std::string &Value) {
       return ApplyUart(Target.Setup.Com2, Target.Setup.Where.Com2Base, "--com2", Value);
     }},
    {"--sio-ports", "INDEX,DATA", "the Super I/O's index and data ports (default 0x4E,0x4F)", ApplySioPorts},
    {"--sio-key", "BYTE[,BYTE...]",
     "the entry key: the bytes the Super I/O wants on its index port before it answers (at most 8)", ApplySioKey},
    {"--pacing", "elided|polled",
     "elided (default): an LSR poll finds the transmitter empty, simulated time running on to when it is; "
     "polled: only the port accesses take time (1 us each), so polls read busy while characters go out",
     [](Options &Target, const std::string &Value) {
       if (Value != "elided" && Value != "polled") {
         return "--pacing wants elided or polled, not \"" + Value + "\"";
       }
       // Assigned for both words, so a later --pacing elided takes back an earlier polled, for
       // example one from a board file.
       Target.Setup.PolledLsr = Value == "polled";
       return std::string();
     }},
    {"--hob-error-level", "VALUE", "a HOB list with an error-level hand-off HOB holding VALUE (32 bits)",
     [](Options &Target, const std::string &Value) {
       UINT64 Level = 0;
       std::string Problem = Read("--hob-error-level", Value, 32, Level);
       // The level needs a HOB list to stand in, so this option brings one along. A --hob-list
       // given as well, before or after, does not drop the level.
       Target.Setup.HobList = true;
       Target.Setup.HobErrorLevel = static_cast<UINT32>(Level);
       return Problem;
     }},
    {"--hob-list", nullptr, "a HOB list without an error-level hand-off HOB",
     [](Options &Target, const std::string &) {
       Target.Setup.HobList = true;
       return std::string();
     }},
    {"--tpl", "LEVEL", "the task priority level of the start and of the protocol calls (default application)",
     ApplyTpl},
    {"--fail", "SERVICE[:GUID][=STATUS]",
     "every call of a boot service (naming GUID, when given) fails with STATUS (default out-of-resources)", ApplyFail},
    {"--post-table", "FILE", "install a POST-message service serving the table in FILE", [](Options &Target, const std::string &Value) {
       // Only the path is kept here. The file is read after all options are parsed, so when the
       // option is repeated only the last table is opened.
       Target.PostTablePath = Value;
       return std::string();
     }},
    {"--board", "FILE", "the board settings in FILE, one option a line without its dashes (see below)",
     ApplyBoardFile},
    {"--report", "ID[,ID...]", "call ReportPostMessage with each ID after the start; repeatable", ApplyReport},
    {"--get-info", nullptr, "call GetInfo of the NMI-button protocol",
     [](Options &Target, const std::string &) {
       Target.Actions.push_back({Action::Kind::GetInfo, 0});
       return std::string();
     }},
    {"--set-debug-mask", "VALUE", "call SetDebugMask of the debug-mask protocol with VALUE (64 bits)",
     [](Options &Target, const std::string &Value) {
       UINT64 Mask = 0;
       std::string Problem = Read("--set-debug-mask", Value, 64, Mask);
       Target.Actions.push_back({Action::Kind::SetDebugMask, Mask});
       return Problem;
     }},
    {"--get-debug-mask", nullptr, "call GetDebugMask of the debug-mask protocol",
     [](Options &Target, const std::string &) {
       Target.Actions.push_back({Action::Kind::GetDebugMask, 0});
       return std::string();
     }},
    {"--variant", "NAME", "the module build to load (default JorvNmiButtonDxe; in a build directory configured with "
     "JORV_DEFINES or JORV_PLATFORM_HOOK, JorvNmiButtonDxe_Board, built with them)",
     [](Options &Target, const std::string &Value) {
       // The name becomes the file name DIR/NAME.so, so a slash would lead out of the module
       // directory; --module-dir is the way to choose another one.
       if (Value.empty() || Value.find('/') != std::string::npos) {
         return "--variant wants a module name such as JorvNmiButtonDxe, not \"" + Value + "\"";
       }
       Target.Variant = Value;
       return std::string();
     }},
    {"--module-dir", "DIR", "where the module builds are (default: modules/ next to this program)",
     [](Options &Target, const std::string &Value) {
       Target.ModuleDir = Value;
       return std::string();
     }},
    {"--format", "text|json", "the report's form (default text)",
     [](Options &Target, const std::string &Value) {
       if (Value != "text" && Value != "json") {
         return "--format wants text or json, not \"" + Value + "\"";
       }
       Target.Format = Value == "json" ? OutputFormat::Json : OutputFormat::Text;
       return std::string();
     }},
    {"--quiet", nullptr, "print only the text that reached the serial ports",
     [](Options &Target, const std::string &) {
       Target.Quiet = true;
       return std::string();
     }},
    {"--vcd", "FILE", "also write the run to FILE as a value change dump: the TX lines bit by bit, the "
     "transmitters, ports 0xCB0 and 0xE8, the breakpoints",
     [](Options &Target, const std::string &Value) {
       if (Value.empty()) {
         return std::string("--vcd wants a file name");
       }
       Target.VcdPath = Value;
       return std::string();
     }},
    {"--help", nullptr, "this text",
     [](Options &Target, const std::string &) {
       // Parsing goes on after this flag, so the options that follow are still checked.
       Target.Help = true;
       return std::string();
     }},
    {"--version", nullptr, "the program's version",
     [](Options &Target, const std::string &) {
       Target.Version = true;
       return std::string();
     }},
};

// The options a board file may hold: what the board is, not what to do with it.
constexpr const char *BoardSettings[] = {"--cmos",     "--sio-activate", "--sio-ports", "--sio-key",
                                         "--no-sio",   "--chipset-decode", "--com1",    "--com2",
                                         "--pacing",   "--hob-error-level", "--hob-list", "--tpl",
                                         "--fail",     "--post-table"};

// "cmos, sio-activate, ..., post-table": the board settings' names as a file writes them.
std::string BoardSettingNames() {
  std::string Names;
  for (const char *Each : BoardSettings) {
    // Each + 2 steps over the two dashes, so every entry of BoardSettings has to begin with them.
    Names += (Names.empty() ? "" : ", ") + std::string(Each + 2);
  }
  return Names;
}

// Matches the full name with its dashes; abbreviations are not found. The pointer leads into the
// constant table, so it stays valid for the whole run, and nullptr means there is no such option.
const OptionSpec *FindSpec(const std::string &Name) {
  for (const OptionSpec &Each : Specs) {
    if (Name == Each.Name) {
      return &Each;
    }
  }
  return nullptr;
}

std::string Trimmed(const std::string &Text) {
  // The carriage return counts as a blank, so a file with CRLF line ends reads like any other. For
  // two blanks, "cmos 0x6f=0x06" and a carriage return, the first and last kept positions are 2
  // and 15, which gives 14 characters. Blanks inside the text stay.
  const size_t First = Text.find_first_not_of(" \t\r");
  return First == std::string::npos ? "" : Text.substr(First, Text.find_last_not_of(" \t\r") - First + 1);
}

std::string ApplyBoardFile(Options &Target, const std::string &Path) {
  // Noted before the file is read, for the check in main that compares the VCD file with the run's
  // inputs. --board is not among BoardSettings, so a board file cannot name another one and this
  // cannot recurse.
  Target.BoardPaths.push_back(Path);
  std::string Contents;
  if (std::string Problem = ReadInputFile("board file", Path, Contents); !Problem.empty()) {
    return Problem;
  }
  return ApplyBoardText(Target, Contents, Path);
}

// The ports a board decodes, for the check that no two overlap.
struct PortSpan {
  std::string Name;
  // First and Last both belong to the span; a single port has the same value in both.
  UINT32 First;
  UINT32 Last;
};

// Looks at the finished board, not at single options, since any of them may move a port. It
// returns the first clash found, or an empty string.
std::string PlacementProblem(const Board &Setup) {
  const Sim::Placement &Where = Setup.Where;
  std::vector<PortSpan> Spans = {
      {"COM1", Where.Com1Base, Where.Com1Base + 7u}, {"COM2", Where.Com2Base, Where.Com2Base + 7u},
      {"CMOS", Contract::CmosIndex, Contract::CmosData},
      {"the diagnostic code port", Contract::PostCodePort, Contract::PostCodePort},
      {"the loop marker port", Contract::LoopMarkerPort, Contract::LoopMarkerPort + 3u},  // 32-bit
  };
  // With --no-sio nothing answers at these two ports, so another device may lie there.
  if (Setup.SuperIoPresent) {
    Spans.push_back({"the Super I/O index port", Where.SuperIoIndex, Where.SuperIoIndex});
    Spans.push_back({"the Super I/O data port", Where.SuperIoData, Where.SuperIoData});
  }
  const auto Range = [](const PortSpan &Span) {
    return Span.First == Span.Last ? Hex(Span.First, 4) : Hex(Span.First, 4) + ".." + Hex(Span.Last, 4);
  };
  for (size_t First = 0; First < Spans.size(); ++First) {
    // Starting behind First compares each pair once and no span with itself.
    for (size_t Second = First + 1; Second < Spans.size(); ++Second) {
      const PortSpan &A = Spans[First];
      const PortSpan &B = Spans[Second];
      // Two spans with inclusive ends share a port exactly when each begins no later than the
      // other ends. An index port moved to 0x2F8 meets COM2's default 0x2F8..0x2FF; COM1's 0x3F8
      // lies past 0x2FF, so those two pass.
      if (A.First <= B.Last && B.First <= A.Last) {
        return A.Name + " at " + Range(A) + " overlaps " + B.Name + " at " + Range(B);
      }
    }
  }
  // Told from the values: a port that differs from its default, or a key that is not empty, shows
  // that an option asked for a Super I/O that --no-sio removes.
  if (!Setup.SuperIoPresent &&
      (Where.SuperIoIndex != Sim::SuperIo::DefaultIndexPort || Where.SuperIoData != Sim::SuperIo::DefaultDataPort ||
       !Where.SuperIoEntryKey.empty())) {
    return "--sio-ports or --sio-key and --no-sio contradict each other";
  }
  return "";
}

}  // namespace

// One setting a line, "cmos 0x6f=0x06" or "--cmos 0x6f=0x06"; blank lines and lines starting
// with # are skipped. A table file named in it is found beside the board file.
std::string ApplyBoardText(Options &Target, std::string_view Contents, const std::string &Path) {
  unsigned Number = 0;
  for (size_t Start = 0; Start < Contents.size();) {
    // For a last line without a newline find gives npos, which min turns into the size. Start then
    // becomes one more than the size and the loop ends.
    const size_t End = std::min(Contents.find('\n', Start), Contents.size());
    const std::string Raw(Contents.substr(Start, End - Start));
    Start = End + 1;
    // Counted before blank lines and comments are skipped, so the number in a problem is the line
    // an editor shows.
    ++Number;
    const std::string Line = Trimmed(Raw);
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    const std::string Where = Path + ":" + std::to_string(Number) + ": ";
    // For "cmos 0x6f=0x06" the name ends at 4, which gives --cmos and the value 0x6f=0x06. A flag
    // alone on its line has no blank; min then gives the line's size and the value comes out
    // empty. Unlike on the command line, an equals sign does not end the name.
    const size_t NameEnd = std::min(Line.find_first_of(" \t"), Line.size());
    const std::string Name = (Line.rfind("--", 0) == 0 ? "" : "--") + Line.substr(0, NameEnd);
    const std::string Value = Trimmed(Line.substr(NameEnd));
    const OptionSpec *Spec = FindSpec(Name);
    // An unknown name and an option that is no board setting, such as --vcd, get the same refusal.
    // The null test comes first, and Spec may be dereferenced from here on.
    if (Spec == nullptr ||
        std::find_if(std::begin(BoardSettings), std::end(BoardSettings),
                     [&](const char *Each) { return Name == Each; }) == std::end(BoardSettings)) {
      return Where + "\"" + Name.substr(2) + "\" is not a board setting (" + BoardSettingNames() + ")";
    }
    if (Spec->Argument == nullptr && !Value.empty()) {
      return Where + Name.substr(2) + " takes no value";
    }
    if (Spec->Argument != nullptr && Value.empty()) {
      return Where + Name.substr(2) + " wants a value: " + Spec->Argument;
    }
    // Each line works on Target directly, so the lines before a bad one have taken effect by the
    // time its problem is returned.
    if (std::string Problem = Spec->Apply(Target, Value); !Problem.empty()) {
      return Where + Problem;
    }
    // Corrects the path that Apply has just stored. In boards/a.txt the line "post-table t.csv"
    // leads to boards/t.csv, while an absolute path stays as it is. --post-table on the command
    // line does not pass here and stays relative to the current directory.
    if (Name == "--post-table" && std::filesystem::path(Value).is_relative()) {
      Target.PostTablePath = (std::filesystem::path(Path).parent_path() / Value).string();
    }
  }
  return "";
}

// Names are tried before numbers. Success statuses and plain numbers are returned as well; whether
// the status is an error is for the caller to check.
std::optional<EFI_STATUS> StatusByName(const std::string &Name) {
  for (const auto &[Status, Text] : Sim::NamedStatuses()) {
    if (NamesStatus(Name, Text)) {
      return Status;
    }
  }
  if (const auto Value = ParseNumber(Name)) {
    return *Value;
  }
  return std::nullopt;
}

// Works through the arguments from left to right on top of Defaults, so a later option changes
// what an earlier one or a board file set. It stops at the first problem; Values is then only
// partly filled and Error has to be looked at first.
ParsedOptions ParseOptions(const std::vector<std::string> &Arguments, Options Defaults) {
  ParsedOptions Parsed;
  Parsed.Values = std::move(Defaults);
  for (size_t At = 0; At < Arguments.size(); ++At) {
    const std::string &Argument = Arguments[At];
    // Only the first equals sign separates name and value: --cmos=0x6f=0x06 gives --cmos and
    // 0x6f=0x06. Without one, Name is the whole argument.
    const size_t Equals = Argument.find('=');
    const std::string Name = Argument.substr(0, Equals);
    const OptionSpec *Spec = FindSpec(Name);
    if (Spec == nullptr) {
      Parsed.Error = Argument.rfind("--", 0) == 0 ? "unknown option " + Name + " (see --help)"
                                                 : "unexpected argument \"" + Argument + "\" (see --help)";
      return Parsed;
    }
    std::string Value;
    if (Spec->Argument == nullptr) {
      if (Equals != std::string::npos) {
        Parsed.Error = Name + " takes no value";
        return Parsed;
      }
    } else if (Equals != std::string::npos) {
      Value = Argument.substr(Equals + 1);
    } else if (At + 1 < Arguments.size()) {
      // The next argument is taken as the value whatever it looks like, even if it begins with
      // dashes, and the increment keeps the loop from reading it again as an option.
      Value = Arguments[++At];
    } else {
      Parsed.Error = Name + " wants a value: " + Spec->Argument;
      return Parsed;
    }
    Parsed.Error = Spec->Apply(Parsed.Values, Value);
    if (!Parsed.Error.empty()) {
      return Parsed;
    }
  }
  // Checks between options wait until all have been applied, because they may come in any order
  // and a board file may be changed by what follows it.
  const Board &Setup = Parsed.Values.Setup;
  if (!Setup.SuperIoPresent && (Setup.Com1Activate || Setup.Com2Activate)) {
    Parsed.Error = "--sio-activate and --no-sio contradict each other";
  } else {
    // Error is empty at this point, so assigning the result directly loses nothing, and an empty
    // result means the options are good.
    Parsed.Error = PlacementProblem(Setup);
  }
  return Parsed;
}

std::string UsageText() {
  std::string Text =
      "usage: jorv-boardsim [options]\n"
      "Loads the driver on a simulated board, starts it, optionally calls its protocols, and shows\n"
      "every port access with its meaning, the serial text, the diagnostic codes, the service calls\n"
      "and the final debug error level.\n\n";
  for (const OptionSpec &Spec : Specs) {
    std::string Left = std::string("  ") + Spec.Name + (Spec.Argument != nullptr ? std::string(" ") + Spec.Argument : "");
    // Pads the left column to 36 characters but leaves at least two blanks before the help text. "
    // --help" has 8 characters, 10 with the blanks, and is filled up to 36; an entry of 40 would
    // get 42 and push its help to the right.
    Left.resize(std::max<size_t>(Left.size() + 2, 36), ' ');
    Text += Left + Spec.Help + "\n";
  }
  // Unlike the option list, the text from here on is mostly written by hand, so a change to the
  // table format, the board file syntax or the exit status has to be repeated here.
  Text +=
      "\nThe table FILE holds one message a line, six comma-separated fields:\n"
      "  ID, type, attribute, \"catalogue ID\", \"text\", \"text tail\"\n"
      "numbers in decimal or 0x hexadecimal, texts in double quotes (UTF-8; \\\" \\\\ \\n \\r \\t \\uXXXX);\n"
      "blank lines and lines starting with # are skipped.\n";
  Text +=
      "\nA board FILE holds board settings, one a line, as on the command line without the dashes:\n"
      "  cmos 0x6f=0x06\n  com2 base=0x2E8,stuck\n  sio-ports 0x2E,0x2F\n  sio-key 0x5A,0xA5\n"
      "(" + BoardSettingNames() +
      ";\na table file is found beside the board file). Options after --board change what it set.\n"
      "Board and table files are regular files of at most " + std::string(InputFileLimitText) + ".\n";
  Text +=
      "\nExit status: 0 when the driver started, 1 when its start returned an error, 2 for bad\n"
      "options, a bad table or board file, or a module that cannot be loaded.\n";
  return Text;
}

}  // namespace BoardSim
