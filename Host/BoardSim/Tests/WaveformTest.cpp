// SPDX-License-Identifier: MIT
// The dump as an analyser shows it. Each TX line, decoded by sigrok-cli's UART decoder (not ours)
// at the rate the board runs, gives back exactly the bytes the report says reached that line,
// without a framing fault; the diagnostic ports, the breakpoints and the transmitters read back
// from the dump as the run had them; and a dump that cannot be written is refused cleanly.
#include "BoardSimTest.h"

#include "JsonReader.h"

#include "Vcd.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

using namespace BoardSimTests;

namespace {

constexpr UINT64 CharAt115200 = 86805;  // 10 bits, in ns
constexpr UINT64 NineBitsAt115200 = 78125;

bool DecoderInstalled() { return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0; }

// The JSON's serial text back to bytes: from 0x80 up they are U+0080..U+00FF.
std::string Bytes(const std::string &Utf8) {
  std::string Out;
  for (size_t At = 0; At < Utf8.size(); ++At) {
    const auto Lead = static_cast<unsigned char>(Utf8[At]);
    if ((Lead & 0xE0) == 0xC0 && At + 1 < Utf8.size()) {
      Out.push_back(static_cast<char>(((Lead & 0x1F) << 6) | (Utf8[++At] & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(Lead));
    }
  }
  return Out;
}

struct Decoded {
  std::string Com1;
  std::string Com2;
  std::vector<std::string> Warnings;
  int Status = -1;
};

// Both TX lines through sigrok-cli's UART decoder, at the given rates.
Decoded Decode(const std::string &Vcd, unsigned Com1Rate, unsigned Com2Rate, const std::string &InputOptions) {
  const TemporaryFile Out;
  const std::string Command = "sigrok-cli -I vcd" + InputOptions + " -i " + ShellQuoted(Vcd) +
                              " -P uart:rx=COM1_TX:baudrate=" + std::to_string(Com1Rate) +
                              " -P uart:rx=COM2_TX:baudrate=" + std::to_string(Com2Rate) +
                              " -A uart=rx-data:rx-warnings >" + ShellQuoted(Out.Path()) + " 2>&1";
  Decoded Result;
  const int Raw = std::system(Command.c_str());
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  std::istringstream Lines(ReadFile(Out.Path()));
  for (std::string Line; std::getline(Lines, Line);) {
    const bool Hex = Line.size() == 10 && std::isxdigit(static_cast<unsigned char>(Line[8])) &&
                     std::isxdigit(static_cast<unsigned char>(Line[9]));
    std::string *Target = Line.rfind("uart-1: ", 0) == 0 ? &Result.Com1 : Line.rfind("uart-2: ", 0) == 0 ? &Result.Com2 : nullptr;
    if (Target != nullptr && Hex) {
      Target->push_back(static_cast<char>(std::stoi(Line.substr(8), nullptr, 16)));
    } else {
      Result.Warnings.push_back(Line);
    }
  }
  return Result;
}

// What the line should carry of the bytes written to THR, as a 16550 keeps them.
enum class Kept {
  All,
  FirstAndLastOfEachBurst,  // FIFOs off, a burst of 16 written 2 us apart
  Nothing,                  // a transmitter that never runs
};

std::string KeptOf(const std::string &Written, Kept How) {
  switch (How) {
    case Kept::All:
      return Written;
    case Kept::Nothing:
      return "";
    case Kept::FirstAndLastOfEachBurst: {
      std::string Out;
      for (size_t Start = 0; Start < Written.size(); Start += 16) {
        const size_t Last = std::min(Written.size(), Start + 16) - 1;
        Out.push_back(Written[Start]);
        if (Last != Start) {
          Out.push_back(Written[Last]);
        }
      }
      return Out;
    }
  }
  return "";
}

struct LineCase {
  const char *Name;
  std::vector<std::string> Arguments;
  unsigned Com1Rate;
  unsigned Com2Rate;
  Kept Com1Kept;
  Kept Com2Kept;
  // sigrok-cli samples the whole run at the dump's 1 ns: a long idle wait is squeezed, which
  // leaves characters alone (1 ms at the most at 9600 baud).
  std::string InputOptions;

  friend void PrintTo(const LineCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class DecodedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DecodedLines, CarryWhatTheReportSaysReachedEachLine) {
  ASSERT_TRUE(DecoderInstalled()) << "sigrok-cli is missing: Tools/ensure-packages.sh installs it";
  const LineCase &Case = GetParam();
  const TemporaryFile Vcd;
  std::vector<std::string> Arguments = Case.Arguments;
  Arguments.insert(Arguments.end(), {"--format", "json", "--vcd", Vcd.Path(), "--report", "0xFFFF"});
  const ProgramRun Run = RunProgram(Arguments);
  ASSERT_EQ(Run.Status, 5) << Run.Err;  // the board halts at the missing message's assertion
  const std::optional<JsonValue> Report = JsonReader::Parse(Run.Out);
  ASSERT_TRUE(Report);
  const std::string Com1Line = Bytes((*Report)["lines"]["com1"]["bytes"].Text);
  const std::string Com2Line = Bytes((*Report)["lines"]["com2"]["bytes"].Text);
  const std::string Written = Bytes((*Report)["serial"]["com1"].Text);
  ASSERT_EQ(Written.size(), 81u) << "the assertion line, on both ports";

  const Decoded Lines = Decode(Vcd.Path(), Case.Com1Rate, Case.Com2Rate, Case.InputOptions);
  EXPECT_EQ(Lines.Status, 0);
  EXPECT_EQ(Lines.Warnings, std::vector<std::string>{});
  EXPECT_EQ(Lines.Com1, Com1Line);
  EXPECT_EQ(Lines.Com2, Com2Line);
  EXPECT_EQ(Lines.Com1, KeptOf(Written, Case.Com1Kept));
  EXPECT_EQ(Lines.Com2, KeptOf(Written, Case.Com2Kept));
  std::printf("decoded %zu bytes on COM1 (report %zu), %zu on COM2 (report %zu)\n", Lines.Com1.size(), Com1Line.size(),
              Lines.Com2.size(), Com2Line.size());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DecodedLines,
    ::testing::Values(
        LineCase{"BothAt115200", {"--post-table", Example("post-messages.txt")}, 115200, 115200, Kept::All, Kept::All, ""},
        LineCase{"NineSixHundredFromCmos",
                 {"--cmos", "0x6f=0x06", "--post-table", Example("post-messages.txt")},
                 9600,
                 9600,
                 Kept::All,
                 Kept::All,
                 ""},
        LineCase{"Com2LeftWithoutFifos",
                 {"--chipset-decode", "com2", "--com2", "programmed,fifo=off", "--post-table",
                  Example("post-messages.txt")},
                 115200,
                 115200,
                 Kept::All,
                 Kept::FirstAndLastOfEachBurst,
                 ""},
        LineCase{"StuckCom2",
                 {"--board", Example("stuck-com2.txt")},
                 9600,
                 9600,
                 Kept::All,
                 Kept::Nothing,
                 ":compress=10000000"}),
    [](const ::testing::TestParamInfo<LineCase> &Info) { return std::string(Info.param.Name); });

// The dump read back: each signal's changes by time. A bus "NAME [n]" is assembled into NAME.
struct Waveforms {
  std::map<std::string, std::vector<std::pair<UINT64, UINT64>>> Changes;
  std::map<std::string, unsigned> Widths;
  UINT64 EndNs = 0;
  std::string Problem;  // empty when the dump reads as VCD
};

Waveforms ReadDump(const std::string &Text) {
  Waveforms Out;
  struct Wire {
    std::string Name;
    unsigned Bit;
    bool Event;
  };
  std::map<std::string, Wire> Wires;
  std::map<std::string, UINT64> Now;
  std::istringstream Lines(Text);
  bool Definitions = true;
  bool SeenScale = false;
  UINT64 Time = 0;
  for (std::string Line; std::getline(Lines, Line);) {
    std::istringstream Words(Line);
    std::string First;
    Words >> First;
    if (Definitions) {
      if (First == "$timescale") {
        std::string Scale;
        std::getline(Words, Scale);
        SeenScale = Scale == " 1 ns $end";
      } else if (First == "$var") {
        std::string Type, Width, Id, Name, Select;
        Words >> Type >> Width >> Id >> Name >> Select;
        const bool Bus = Select.size() > 2 && Select.front() == '[';
        const unsigned Bit = Bus ? static_cast<unsigned>(std::stoul(Select.substr(1))) : 0;
        if (Width != "1" || Wires.count(Id) != 0) {
          Out.Problem = "bad or repeated $var: " + Line;
        }
        Wires[Id] = {Name, Bit, Type == "event"};
        Out.Widths[Name] = std::max(Out.Widths[Name], Bit + 1);
      } else if (First == "$enddefinitions") {
        Definitions = false;
      }
      continue;
    }
    if (First.empty() || First == "$dumpvars" || First == "$end") {
      continue;
    }
    if (First[0] == '#') {
      const UINT64 Next = std::stoull(First.substr(1));
      if (Next <= Time && Time != 0) {
        Out.Problem = "time does not run forward at " + Line;
      }
      Time = Next;
      Out.EndNs = Time;
      continue;
    }
    const auto Found = Wires.find(First.substr(1));
    if ((First[0] != '0' && First[0] != '1') || Found == Wires.end()) {
      Out.Problem = "not a scalar change of a declared wire: " + Line;
      continue;
    }
    const Wire &Each = Found->second;
    UINT64 &Value = Now[Each.Name];
    Value = (Value & ~(UINT64(1) << Each.Bit)) | (UINT64(First[0] == '1') << Each.Bit);
    auto &List = Out.Changes[Each.Name];
    if (!List.empty() && List.back().first == Time) {
      List.back().second = Value;
    } else {
      List.push_back({Time, Value});
    }
  }
  if (!SeenScale) {
    Out.Problem = "no 1 ns timescale";
  }
  return Out;
}

std::vector<UINT64> ValuesOf(const Waveforms &Dump, const std::string &Name) {
  std::vector<UINT64> Values;
  const auto Found = Dump.Changes.find(Name);
  if (Found != Dump.Changes.end()) {
    for (const auto &[AtNs, Value] : Found->second) {
      if (AtNs != 0) {
        Values.push_back(Value);
      }
    }
  }
  return Values;
}

std::vector<UINT64> TimesOf(const Waveforms &Dump, const std::string &Name) {
  std::vector<UINT64> Times;
  const auto Found = Dump.Changes.find(Name);
  if (Found != Dump.Changes.end()) {
    for (const auto &Change : Found->second) {
      if (Change.first != 0) {
        Times.push_back(Change.first);
      }
    }
  }
  return Times;
}

// The times after 0 at which a signal was set to Value.
std::vector<UINT64> TimesTo(const Waveforms &Dump, const std::string &Name, UINT64 Value) {
  std::vector<UINT64> Times;
  const std::vector<UINT64> All = TimesOf(Dump, Name);
  const std::vector<UINT64> Values = ValuesOf(Dump, Name);
  for (size_t Index = 0; Index < All.size(); ++Index) {
    if (Values[Index] == Value) {
      Times.push_back(All[Index]);
    }
  }
  return Times;
}

// The file is there beforehand, longer than the dump: it is replaced whole.
Waveforms DumpOf(const std::vector<std::string> &Arguments) {
  const TemporaryFile Vcd(std::string(1 << 20, 'x') + "\n");
  std::vector<std::string> All = Arguments;
  All.insert(All.end(), {"--vcd", Vcd.Path()});
  const ProgramRun Run = RunProgram(All);
  EXPECT_NE(Run.Status, 2) << Run.Err;  // a run, whatever its verdict
  return ReadDump(ReadFile(Vcd.Path()));
}

// The assertion line: 0xD2 on the diagnostic port once its bytes are written, then the
// breakpoint. The loop markers stay unwritten.
TEST(Dump, DiagnosticCodeThenBreakpointAfterTheAssertionLine) {
  const Waveforms Dump = DumpOf({"--post-table", Example("post-messages.txt"), "--report", "0xFFFF"});
  ASSERT_EQ(Dump.Problem, "");
  EXPECT_EQ(Dump.Widths.at("DIAG_CB0"), 8u);
  EXPECT_EQ(Dump.Widths.at("LOOP_E8"), 32u);
  EXPECT_EQ(ValuesOf(Dump, "DIAG_CB0"), std::vector<UINT64>{0xD2});
  EXPECT_EQ(TimesOf(Dump, "DIAG_CB0_WR"), TimesOf(Dump, "DIAG_CB0"));
  EXPECT_EQ(ValuesOf(Dump, "LOOP_E8"), std::vector<UINT64>{});
  ASSERT_EQ(TimesOf(Dump, "BREAKPOINT").size(), 1u);
  EXPECT_GT(TimesOf(Dump, "BREAKPOINT")[0], TimesOf(Dump, "DIAG_CB0")[0]);
  // The code follows the writes of the line's last byte to THR, 1 us an access: COM1's, COM2's,
  // then port 0xCB0. Each went straight into an empty transmitter, so its start bit began at
  // the write, 9 bits before its stop bit.
  const UINT64 Code = TimesOf(Dump, "DIAG_CB0")[0];
  EXPECT_EQ(TimesTo(Dump, "COM1_TX", 1).back() - NineBitsAt115200, Code - 2000);
  EXPECT_EQ(TimesTo(Dump, "COM2_TX", 1).back() - NineBitsAt115200, Code - 1000);
}

// The diagnostic loop: 0xD2 twice, each write shown although the value stays, then the 32-bit
// markers on entering and, once a debugger releases it, leaving the loop.
TEST(Dump, LoopMarkersAsTheirThirtyTwoBitWrites) {
  const Waveforms Dump = DumpOf({"--variant", "JorvNmiButtonDxe_DeadLoop", "--debugger", "--post-table",
                                 Example("post-messages.txt"), "--report", "0xFFFF"});
  ASSERT_EQ(Dump.Problem, "");
  EXPECT_EQ(TimesOf(Dump, "DIAG_CB0_WR").size(), 2u);
  EXPECT_EQ(ValuesOf(Dump, "DIAG_CB0"), std::vector<UINT64>{0xD2});
  EXPECT_EQ(ValuesOf(Dump, "LOOP_E8"), (std::vector<UINT64>{0x4C6F6F70, 0x4C456E64}));
  ASSERT_EQ(TimesOf(Dump, "LOOP_E8_WR").size(), 2u);
  EXPECT_GT(TimesOf(Dump, "LOOP_E8_WR")[0], TimesOf(Dump, "DIAG_CB0_WR")[1]);
  EXPECT_TRUE(TimesOf(Dump, "BREAKPOINT").empty());
}

// COM2 without FIFOs: in each burst of 16 the holding register is overwritten and empties (THRE)
// when its last byte enters the shift register, which sends it in one character (TEMT). The
// 81st byte, a burst of its own, goes straight into the shift register. The dump runs on to the
// end of the lines.
TEST(Dump, TransmitterOfAPortWithoutFifos) {
  const Waveforms Dump = DumpOf({"--chipset-decode", "com2", "--com2", "programmed,fifo=off", "--post-table",
                                 Example("post-messages.txt"), "--report", "0xFFFF"});
  ASSERT_EQ(Dump.Problem, "");
  for (const UINT64 Fill : ValuesOf(Dump, "COM2_FIFO")) {
    EXPECT_LE(Fill, 1u);
  }
  const std::vector<UINT64> Empty = TimesTo(Dump, "COM2_THRE", 1);
  const std::vector<UINT64> Sent = TimesTo(Dump, "COM2_TEMT", 1);
  ASSERT_EQ(Empty.size(), 5u);
  ASSERT_EQ(Sent.size(), 6u);
  for (size_t Burst = 0; Burst < Empty.size(); ++Burst) {
    EXPECT_EQ(Sent[Burst] - Empty[Burst], CharAt115200) << "burst " << Burst;
  }
  EXPECT_EQ(Dump.EndNs, std::max(Sent.back(), TimesTo(Dump, "COM1_TEMT", 1).back()));
}

// Where the dump may not go: each refused in one line before anything runs, every file as it was,
// no temporary left. The module and the program are copies, so that a fault cannot destroy the
// build's own.
TEST(Dump, OutputsThatAreNoFileToWriteOrAnInputAreRefused) {
  const std::filesystem::path Work = std::filesystem::temp_directory_path() / ("boardsim-vcd-" + std::to_string(getpid()));
  std::filesystem::remove_all(Work);
  std::filesystem::create_directories(Work / "modules");
  const std::string Dir = Work.string();
  const std::string Program = Dir + "/jorv-boardsim";
  std::filesystem::copy_file(BOARDSIM_PROGRAM, Program);
  std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
  std::filesystem::copy_file(std::string(BOARDSIM_MODULE_DIR) + "/JorvNmiButtonDxe.so", Dir + "/modules/JorvNmiButtonDxe.so");
  const std::string Table = Dir + "/table.txt";
  const std::string Board = Dir + "/board.txt";
  std::filesystem::copy_file(Example("post-messages.txt"), Table);
  { std::ofstream(Board) << "cmos 0x6f=0x06\n"; }
  std::filesystem::create_symlink(Board, Dir + "/link-to-board");
  std::filesystem::create_hard_link(Board, Dir + "/hard-board");
  std::filesystem::create_symlink(Dir + "/nowhere", Dir + "/dangling");
  ASSERT_EQ(mkfifo((Dir + "/fifo").c_str(), 0600), 0);
  const std::string Module = Dir + "/modules/JorvNmiButtonDxe.so";
  struct Case {
    std::string Path;
    std::string Error;
    std::string Stdin = "/dev/null";
  };
  const Case Cases[] = {
      {Table + "/x.vcd", "cannot write the VCD file " + Table + "/x.vcd: Not a directory"},
      {Dir, "the VCD file " + Dir + " is a directory"},
      {Dir + "/new.vcd/", "the VCD file " + Dir + "/new.vcd/ is a directory"},
      {"-", "the VCD file cannot be standard output: name a file"},
      {"", "--vcd wants a file name"},
      {Dir + "/fifo", "the VCD file " + Dir + "/fifo exists and is not a regular file"},
      {"/dev/null", "the VCD file /dev/null exists and is not a regular file"},
      {Dir + "/dangling", "the VCD file " + Dir + "/dangling exists and is not a regular file"},
      {Table, "the VCD file " + Table + " would replace the POST-message table " + Table},
      {Board, "the VCD file " + Board + " would replace the board file " + Board},
      {Dir + "/link-to-board", "the VCD file " + Dir + "/link-to-board would replace the board file " + Board},
      {Dir + "/hard-board", "the VCD file " + Dir + "/hard-board would replace the board file " + Board},
      {Module, "the VCD file " + Module + " would replace the module " + Module},
      {Program, "the VCD file " + Program + " would replace the program /proc/self/exe"},
      {Dir + "/from-stdin", "the VCD file " + Dir + "/from-stdin would replace standard input", Dir + "/from-stdin"},
  };
  { std::ofstream(Dir + "/from-stdin") << "typed\n"; }
  std::map<std::string, std::string> Before;
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(Work)) {
    Before[Entry.path().string()] = Entry.is_regular_file() && !Entry.is_symlink() ? ReadFile(Entry.path().string()) : "";
  }
  for (const Case &Each : Cases) {
    const ProgramRun Run = RunProgram({"--module-dir", Dir + "/modules", "--board", Board, "--post-table", Table,
                                       "--report", "0xFFFF", "--vcd", Each.Path},
                                      Each.Stdin, Program);
    EXPECT_EQ(Run.Status, 2) << Each.Path;
    EXPECT_EQ(Run.Out, "") << Each.Path;
    EXPECT_EQ(Run.Err, "jorv-boardsim: " + Each.Error + "\n");
  }
  std::map<std::string, std::string> After;
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(Work)) {
    After[Entry.path().string()] = Entry.is_regular_file() && !Entry.is_symlink() ? ReadFile(Entry.path().string()) : "";
  }
  EXPECT_EQ(After, Before) << "every file as it was, and no temporary left";
  std::filesystem::remove_all(Work);
}

// The dump replaces a file through a temporary and a rename: a replaced file keeps its mode, a
// new one follows the umask, and a name as long as the file system takes is taken.
TEST(Dump, WrittenWholeWithTheModesOfAnyOtherFile) {
  const std::filesystem::path Work = std::filesystem::temp_directory_path() / ("boardsim-mode-" + std::to_string(getpid()));
  std::filesystem::remove_all(Work);
  std::filesystem::create_directories(Work);
  const std::string Kept = (Work / "kept.vcd").string();
  { std::ofstream(Kept) << "old\n"; }
  ASSERT_EQ(chmod(Kept.c_str(), 0600), 0);
  const std::string Long = (Work / std::string(static_cast<size_t>(pathconf(Work.c_str(), _PC_NAME_MAX)), 'v')).string();
  const mode_t Old = umask(027);
  for (const std::string &Path : {Kept, (Work / "new.vcd").string(), Long}) {
    const ProgramRun Run = RunProgram({"--quiet", "--vcd", Path});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(ReadFile(Path).rfind("$version jorv-boardsim $end\n", 0), 0u) << Path;
  }
  umask(Old);
  struct stat Status {};
  ASSERT_EQ(stat(Kept.c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((Work / "new.vcd").c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Work), std::filesystem::directory_iterator()), 3);
  std::filesystem::remove_all(Work);
}

// Past its limit the dump stops at the last change that fits, never holding more: the program
// then refuses to write it. What fits is the whole dump's beginning, byte for byte.
TEST(Dump, StopsAtItsLimit) {
  const BoardSim::RunResult Run = RunWith({"--post-table", Example("post-messages.txt"), "--report", "0xFFFF"});
  const BoardSim::Waveform Whole = BoardSim::ValueChangeDump(Run);
  ASSERT_TRUE(Whole.Whole);
  for (const size_t Limit : {Whole.Text.size(), Whole.Text.size() - 1, Whole.Text.size() / 2, size_t{10}}) {
    const BoardSim::Waveform Cut = BoardSim::ValueChangeDump(Run, Limit);
    EXPECT_EQ(Cut.Whole, Limit == Whole.Text.size()) << Limit;
    EXPECT_LE(Cut.Text.size(), Limit);
    EXPECT_EQ(Whole.Text.compare(0, Cut.Text.size(), Cut.Text), 0) << Limit;
    EXPECT_LE(Cut.ReachedNs, Whole.ReachedNs);
  }
}

}  // namespace
