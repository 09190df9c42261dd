// SPDX-License-Identifier: MIT
// The option table: each option once, with its argument, its help and whether a board file may
// set it, and the command line read through it.
#include "Options.h"

#include "BoardFile.h"
#include "InputFile.h"
#include "OptionTable.h"
#include "OptionValues.h"
#include "Verdict.h"

#include <algorithm>

namespace BoardSim {

namespace {

// Each row gives a name, the argument's form, help text, an apply function and whether a board
// file may set the option. A null argument marks a flag, whose function gets an empty Value.
// ParseOptions looks rows up by name and calls their function on the options so far. UsageText and
// BoardSettingNames print the rows in table order, so a new row shows up in both. Names must begin
// with two dashes, because BoardSettingNames cuts off the first two characters.
constexpr OptionSpec Specs[] = {
    {"--cmos", "REG=VALUE", "a CMOS byte before the start (REG 0x00..0x7F); repeatable, a later one wins",
     ApplyCmos, true},
    {"--sio-activate", "com1|com2=VALUE",
     "the Super I/O activate register (0x30) of COM1's logical device 3 or COM2's device 2 at hand-off "
     "(default 0x00)",
     ApplySioActivate, true},
    {"--sio-base", "com1|com2=BASE",
     "the base registers (0x60/0x61) of COM1's device 3 or COM2's device 2 at hand-off, after the chip's reset "
     "or as earlier firmware left them (default 0x0000, which decodes nothing)",
     ApplySioBase, true},
    {"--sio-ports", "INDEX,DATA", "the Super I/O's index and data ports (default 0x4E,0x4F)", ApplySioPorts, true},
    {"--sio-key", "BYTE[,BYTE...]",
     "the entry key: the bytes the Super I/O wants on its index port before it answers (at most 8)", ApplySioKey, true},
    {"--sio-exit-key", "BYTE",
     "the byte on the index port that leaves configuration mode, for a Super I/O with an entry key (default 0xAA)",
     ApplySioExitKey, true},
    {"--no-sio", nullptr, "no Super I/O on the LPC bus: its ports read 0xFF and ignore writes",
     [](Options &Target, const std::string &) {
       // Clears only the flag. Other Super I/O settings may come before or after this option, so
       // contradictions are left to BoardProblem, once everything has been applied.
       Target.Setup.SuperIoPresent = false;
       return std::string();
     }, true},
    {"--chipset-decode", "com1[,com2]",
     "UARTs the chipset decodes at their base by itself, with no Super I/O in the way (default: each UART is "
     "Super I/O logical device 3 or 2 and answers only while it is activated at that base)",
     ApplyChipsetDecode, true},
    {"--com1", "SETTINGS", "COM1 at hand-off: base=V (default 0x3F8),lcr=V,divisor=N,fifo=on|off,ier=V,mcr=V,busy=N "
     "(default: the reset state, LCR 0x00, divisor 0, FIFOs off); programmed (earlier firmware's 8N1, divisor 1, "
     "FIFOs on; only for a UART decoded before the driver ran); stuck (LSR reads 0x00 for ever; stuck=V: reads V); "
     "or absent (nothing decodes it: reads 0xFF)",
     [](Options &Target, const std::string &Value) {
       // The base lives in the board's Placement and not in UartSetup, so both are handed over.
       // The option's name goes along because COM1 and COM2 share this reader.
       return ApplyUart(Target.Setup.Com1, Target.Setup.Where.Com1Base, "--com1", Value);
     }, true},
    {"--com2", "SETTINGS", "COM2, the same settings as --com1 (base default 0x2F8)",
     [](Options &Target, const std::string &Value) {
       return ApplyUart(Target.Setup.Com2, Target.Setup.Where.Com2Base, "--com2", Value);
     }, true},
    {"--debugger", nullptr,
     "a debugger is attached: each breakpoint continues and the diagnostic loop is released (default: none, so "
     "the first of them halts the board)",
     [](Options &Target, const std::string &) {
       Target.Setup.Debugger = true;
       return std::string();
     }, true},
    {"--pacing", "elided|polled",
     "elided (default): an LSR poll finds the transmitter empty, simulated time running on to when it is; "
     "polled: only the port accesses take time (1 us each), so polls read busy while characters go out",
     [](Options &Target, const std::string &Value) {
       // Checked before anything is stored, so a refused word leaves the earlier pacing in place.
       if (Value != "elided" && Value != "polled") {
         return "--pacing wants elided or polled, not \"" + Value + "\"";
       }
       // Assigns both ways instead of only setting the flag, so a later elided undoes an earlier
       // polled, for example one from a board file.
       Target.Setup.PolledLsr = Value == "polled";
       return std::string();
     }, true},
    {"--hob-error-level", "VALUE", "a HOB list with an error-level hand-off HOB holding VALUE (32 bits)",
     [](Options &Target, const std::string &Value) {
       UINT64 Level = 0;
       std::string Problem = Read("--hob-error-level", Value, 32, Level);
       // The level needs a list to sit in, so this option also turns the HOB list on. The fields
       // are set before the problem is returned; ParseOptions stops on a problem, and a level that
       // was read fits the 32-bit cast.
       Target.Setup.HobList = true;
       Target.Setup.HobErrorLevel = static_cast<UINT32>(Level);
       return Problem;
     }, true},
    {"--hob-list", nullptr, "a HOB list without an error-level hand-off HOB",
     [](Options &Target, const std::string &) {
       Target.Setup.HobList = true;
       return std::string();
     }, true},
    {"--tpl", "LEVEL", "the task priority level of the start and of the protocol calls (default application)",
     ApplyTpl, true},
    {"--fail", "SERVICE[:GUID][=STATUS]",
     "every call of a boot service (naming GUID, when given) fails with STATUS (default out-of-resources)", ApplyFail, true},
    {"--post-table", "FILE", "install a POST-message service serving the table in FILE", [](Options &Target, const std::string &Value) {
       // Keeps only the path; the table is neither opened nor parsed at this point.
       Target.PostTablePath = Value;
       return std::string();
     }, true},
    {"--board", "FILE", "the board settings in FILE, one option a line without its dashes (see below)",
     ApplyBoardFile, false},
    {"--report", "ID[,ID...]", "call ReportPostMessage with each ID after the start; repeatable", ApplyReport, false},
    {"--get-info", nullptr, "call GetInfo of the NMI-button protocol",
     [](Options &Target, const std::string &) {
       // Actions are appended, never replaced, so repeats and order both count: --get-info
       // --set-debug-mask 1 --get-info queues three calls in that order. The 0 fills a Value that
       // GetInfo has no use for.
       Target.Actions.push_back({Action::Kind::GetInfo, 0});
       return std::string();
     }, false},
    {"--set-debug-mask", "VALUE", "call SetDebugMask of the debug-mask protocol with VALUE (64 bits)",
     [](Options &Target, const std::string &Value) {
       UINT64 Mask = 0;
       // Read with all 64 bits, since the mask is kept as a UINT64, unlike the 32-bit HOB level.
       std::string Problem = Read("--set-debug-mask", Value, 64, Mask);
       Target.Actions.push_back({Action::Kind::SetDebugMask, Mask});
       return Problem;
     }, false},
    {"--get-debug-mask", nullptr, "call GetDebugMask of the debug-mask protocol",
     [](Options &Target, const std::string &) {
       Target.Actions.push_back({Action::Kind::GetDebugMask, 0});
       return std::string();
     }, false},
    {"--variant", "NAME", "the module build to load (default JorvNmiButtonDxe; in a build directory configured with "
     "JORV_DEFINES or JORV_PLATFORM_HOOK, JorvNmiButtonDxe_Board, built with them)",
     [](Options &Target, const std::string &Value) {
       // A slash would turn the name into a path; the directory is chosen with --module-dir
       // instead.
       if (Value.empty() || Value.find('/') != std::string::npos) {
         return "--variant wants a module name such as JorvNmiButtonDxe, not \"" + Value + "\"";
       }
       Target.Variant = Value;
       return std::string();
     }, false},
    {"--module-dir", "DIR", "where the module builds are (default: modules/ next to this program)",
     [](Options &Target, const std::string &Value) {
       // An empty value does get this far: --module-dir= contains an equals sign, so ParseOptions
       // passes on the empty text after it.
       if (Value.empty()) {
         // The explicit std::string gives both returns the same type, which a lambda without a
         // declared return type needs. In --format the concatenation already yields one.
         return std::string("--module-dir wants a directory, not \"\"");
       }
       Target.ModuleDir = Value;
       return std::string();
     }, false},
    {"--format", "text|json", "the report's form (default text)",
     [](Options &Target, const std::string &Value) {
       if (Value != "text" && Value != "json") {
         return "--format wants text or json, not \"" + Value + "\"";
       }
       // Only the two accepted words reach this line, so anything that is not json is text.
       Target.Format = Value == "json" ? OutputFormat::Json : OutputFormat::Text;
       return std::string();
     }, false},
    {"--quiet", nullptr, "print only the text that reached the serial ports",
     [](Options &Target, const std::string &) {
       Target.Quiet = true;
       return std::string();
     }, false},
    {"--vcd", "FILE", "also write the run to FILE as a value change dump: the TX lines bit by bit, the "
     "transmitters, ports 0xCB0 and 0xE8, the breakpoints",
     [](Options &Target, const std::string &Value) {
       if (Value.empty()) {
         return std::string("--vcd wants a file name");
       }
       Target.VcdPath = Value;
       return std::string();
     }, false},
    {"--help", nullptr, "this text",
     [](Options &Target, const std::string &) {
       // Only a flag: parsing goes on, so a bad option after --help still fills Error while Help
       // is already true.
       Target.Help = true;
       return std::string();
     }, false},
    {"--version", nullptr, "the program's version",
     [](Options &Target, const std::string &) {
       Target.Version = true;
       return std::string();
     }, false},
};

}  // namespace

// Joins the names of the rows a board file may set, without their dashes, for the usage text:
// "cmos, sio-activate, sio-base" and so on.
std::string BoardSettingNames() {
  std::string Names;
  for (const OptionSpec &Each : Specs) {
    // The separator goes in front of every name but the first, which is recognised by Names still
    // being empty. Rows that are not board settings add an empty string.
    Names += Each.BoardSetting ? (Names.empty() ? "" : ", ") + std::string(Each.Name + 2) : "";
  }
  return Names;
}

// Matches the full name with its dashes; abbreviations are not accepted. The pointer refers to the
// static table, so it stays valid, and it is null for an unknown name.
const OptionSpec *FindSpec(const std::string &Name) {
  for (const OptionSpec &Each : Specs) {
    if (Name == Each.Name) {
      return &Each;
    }
  }
  return nullptr;
}

// Works from left to right on top of Defaults and stops at the first problem. Values then holds
// whatever was applied up to that point, so callers must look at Error first.
ParsedOptions ParseOptions(const std::vector<std::string> &Arguments, Options Defaults) {
  ParsedOptions Parsed;
  Parsed.Values = std::move(Defaults);
  for (size_t At = 0; At < Arguments.size(); ++At) {
    const std::string &Argument = Arguments[At];
    // Only the first equals sign separates name and value: --com2=base=0x2E8 gives --com2 and
    // base=0x2E8. Without one, find returns npos and substr takes the whole argument as the name.
    const size_t Equals = Argument.find('=');
    const std::string Name = Argument.substr(0, Equals);
    const OptionSpec *Spec = FindSpec(Name);
    if (Spec == nullptr) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // --bogus=1 is reported by name, while a stray word is quoted in full.
      Parsed.Error = Argument.rfind("--", 0) == 0 ? "unknown option " + Name + " (see --help)"
                                                 : "unexpected argument \"" + Argument + "\" (see --help)";
      return Parsed;
    }
    std::string Value;
    if (Spec->Argument == nullptr) {
      // Tests for the equals sign and not for a value, so --quiet= is refused as well.
      if (Equals != std::string::npos) {
        Parsed.Error = Name + " takes no value";
        return Parsed;
      }
    } else if (Equals != std::string::npos) {
      Value = Argument.substr(Equals + 1);
    } else if (At + 1 < Arguments.size()) {
      // The next argument is taken as it stands, even if it begins with dashes. Advancing At keeps
      // the loop from reading it again as an option.
      Value = Arguments[++At];
    } else {
      Parsed.Error = Name + " wants a value: " + Spec->Argument;
      return Parsed;
    }
    // Applied at once and in order, so options after --board override what the file set.
    Parsed.Error = Spec->Apply(Parsed.Values, Value);
    if (!Parsed.Error.empty()) {
      return Parsed;
    }
  }
  // Settings can only be compared once all are known, since --no-sio and --sio-key may come in
  // either order. This also runs with no arguments, so the board in Defaults is checked too.
  Parsed.Error = BoardProblem(Parsed.Values.Setup);
  return Parsed;
}

// The option list comes from Specs; the notes on file formats below it are written by hand.
std::string UsageText() {
  std::string Text =
      "usage: jorv-boardsim [options]\n"
      "Loads the driver on a simulated board, starts it, optionally calls its protocols, and shows\n"
      "every port access with its meaning, the serial text, the diagnostic codes, the service calls\n"
      "and the final debug error level.\n\n";
  for (const OptionSpec &Spec : Specs) {
    std::string Left = std::string("  ") + Spec.Name + (Spec.Argument != nullptr ? std::string(" ") + Spec.Argument : "");
    // Help starts at column 36, or two blanks after a longer left part: 18 characters are padded
    // to 36, while 40 would become 42. The template argument is needed because size() and 36
    // differ in type.
    Left.resize(std::max<size_t>(Left.size() + 2, 36), ' ');
    Text += Left + Spec.Help + "\n";
  }
  // Repeats the rules ParsePostTable and its LineReader enforce, so fields or escapes changed
  // there must be changed here too.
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
  // The numbers are taken from the exit constants, so the text follows them if they change; the
  // descriptions do not.
  Text +=
      "\nThe report ends in one verdict line (also in the JSON's \"verdict\"), and the exit status says it:\n"
      "  " + std::to_string(ExitBoots) + "  the board boots with the driver's text on both lines\n"
      "  " + std::to_string(ExitFindingsFailed) +
      "  the driver ran and findings failed (a line silent, an assertion a debugger continued), or its\n"
      "     start returned an error\n"
      "  " + std::to_string(ExitUsage) + "  bad options, a bad table or board file, or a module that cannot be loaded\n"
      "  " + std::to_string(ExitStoppedAtAssertion) + "  the driver started and stopped at an assertion: the board halts there\n";
  return Text;
}

}  // namespace BoardSim
