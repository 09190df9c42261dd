// SPDX-License-Identifier: MIT
// What the UARTs of a board would have done with the driver's bytes: a stuck or absent port, a
// port without FIFOs losing what is written back to back, the time on the wire at the programmed
// rate, LSR polls acted out, and a board's settings kept in a file.
#include "BoardSimTest.h"

#include "JsonReader.h"
#include "Report.h"

#include <algorithm>
#include <filesystem>
#include <regex>

using namespace BoardSimTests;

namespace {

const std::vector<BoardSim::PostMessage> Messages = {{{0xA001, 5, 0x5A, u"S1234", u"NMI button ", u"pressed"}, 1}};

const std::regex NotFoundLine(R"(ASSERT \[JorvNmiButtonDxe\] JorvRegisterPostMessageDxeLib\.cpp\([1-9][0-9]*\): IsMessageFound\r\n)");

// The driver's give-up at 115200, the rate a port is left at by default: 50 full FIFOs, 1 us a read.
constexpr unsigned WaitBound = 69444;
constexpr UINT64 CharAt115200 = 86805;     // 10 bits, in ns
constexpr UINT64 CharAt9600 = 1041666;

// Text on the console when COM2 is no longer polled: the FIFO check and COM1's poll per burst.
Trace TextWithoutCom2Polls(const std::string &Bytes) {
  Trace Accesses;
  for (size_t Start = 0; Start < Bytes.size(); Start += BurstBytes) {
    Accesses.push_back(In8(Primary + Uart::Iir));
    Accesses.push_back(In8(Primary + Uart::Lsr, LsrReady));
    for (size_t Each = Start; Each < Bytes.size() && Each < Start + BurstBytes; ++Each) {
      Accesses.push_back(Out8(Primary + Uart::Thr, static_cast<UINT8>(Bytes[Each])));
      Accesses.push_back(Out8(Secondary + Uart::Thr, static_cast<UINT8>(Bytes[Each])));
    }
  }
  return Accesses;
}

// A stuck COM2 costs the start one bounded wait, at the rate it was left at; the assertion line
// then goes out whole on COM1, with COM2 written but no longer waited for.
TEST(UartLine, StuckCom2LetsTheStartAndTheAssertionLineComplete) {
  const BoardSim::RunResult Run = RunWith({"--cmos", "0x6f=0x06", "--chipset-decode", "com1,com2", "--com1", "programmed", "--com2",
                                           "stuck,programmed", "--report", "0xFFFF"},
                                          &Messages);
  EXPECT_EQ(Run.StartStatus, EFI_SUCCESS);

  Trace Com2Wait(WaitBound, In8(Secondary + Uart::Lsr, 0x00));
  Trace Com2Programming = ProgramPort(Secondary, 12);
  Com2Programming.erase(Com2Programming.begin());  // its ready read: the wait gave up instead
  EXPECT_SAME_TRACE(AccessesOf(Run, 0), Join({ErrorLevelLookup(), SuperIoProbe(0x00, 0x00), SuperIoRouting(),
                                              CmosRead(CmosSerialSettings, 0x06), ProbePort(Primary, 0x03, 1), ProgramPort(Primary, 12),
                                              ProbePort(Secondary, 0x03, 1), Com2Wait, Com2Programming}));
  const auto Folded = std::find_if(Run.Accesses.begin(), Run.Accesses.end(),
                                   [](const BoardSim::AnnotatedAccess &Line) { return Line.Repeat > 1; });
  ASSERT_NE(Folded, Run.Accesses.end());
  EXPECT_EQ(Folded->Repeat, WaitBound) << "the wait is one line of the report";
  EXPECT_EQ(BoardSim::TraceLine(*Folded), "in8  0x02FD -> 0x00   COM2 LSR: transmitter busy");

  ASSERT_TRUE(std::regex_match(Run.Com1, NotFoundLine)) << Run.Com1;
  EXPECT_EQ(Run.Com2, Run.Com1) << "COM2 is still written";
  EXPECT_SAME_TRACE(AccessesOf(Run, 1), Join({TextWithoutCom2Polls(Run.Com1), AssertionCode()}));
  EXPECT_EQ(Run.Com1Line.Bytes, Run.Com1);
  EXPECT_EQ(Run.Com1Line.LineNs, Run.Com1.size() * CharAt9600);
  EXPECT_EQ(Run.Com2Line.Bytes, "");
  EXPECT_EQ(Run.Com2Line.Lost.NeverSent, 16u);
  EXPECT_EQ(Run.Com2Line.Lost.FullFifo, Run.Com1.size() - 16);
  EXPECT_EQ(Run.DiagnosticCodes, std::vector<UINT32>{0xD2});
  EXPECT_EQ(Run.Breakpoints, 1u);
  EXPECT_GE(Run.SimulatedNs, UINT64{WaitBound} * 1000) << "the wait took its 69 ms";
}

// FIFOs off on COM2 (already at the selected settings, so the driver leaves them): of each burst
// written back to back, the first byte goes straight to the shift register and each later one
// overwrites the one waiting in THR, so the first and the last go out.
TEST(UartLine, Com2WithoutFifosKeepsTheFirstAndLastByteOfEachBurst) {
  const BoardSim::RunResult Run = RunWith({"--chipset-decode", "com1,com2", "--com1", "programmed", "--com2", "programmed,fifo=off",
                                           "--report", "0xFFFF"},
                                          &Messages);
  ASSERT_TRUE(std::regex_match(Run.Com1, NotFoundLine)) << Run.Com1;
  EXPECT_EQ(Run.Com2, Run.Com1);

  std::string Kept;
  for (size_t Start = 0; Start < Run.Com1.size(); Start += 16) {
    const std::string Burst = Run.Com1.substr(Start, 16);
    Kept += Burst.size() == 1 ? Burst : std::string{Burst.front(), Burst.back()};
  }
  EXPECT_EQ(Run.Com2Line.Bytes, Kept);
  EXPECT_EQ(Run.Com2Line.Lost.Overwritten, Run.Com1.size() - Kept.size());
  EXPECT_EQ(Run.Com2Line.Lost.Total(), Run.Com2Line.Lost.Overwritten);
  EXPECT_EQ(Run.Com2Line.LineNs, Kept.size() * CharAt115200);
  EXPECT_EQ(Run.Com1Line.Bytes, Run.Com1) << "COM1's FIFO takes each burst";
  EXPECT_EQ(Run.Com1Line.Lost.Total(), 0u);

  const std::string Report = BoardSim::TextReport(BoardSim::ParseOptions({"--chipset-decode", "com2", "--com2", "programmed,fifo=off"}).Values, Run, std::nullopt);
  EXPECT_NE(Report.find("  COM1 (0x3F8): all 81 bytes, 7.0 ms on the wire (now divisor 1, 115200 baud)\n"),
            std::string::npos)
      << Report;
  EXPECT_NE(Report.find("  COM2 (0x2F8): " + std::to_string(Kept.size()) + " of 81 bytes"), std::string::npos) << Report;
  EXPECT_NE(Report.find("    lost " + std::to_string(81 - Kept.size()) + ": " + std::to_string(81 - Kept.size()) +
                        " overwritten in THR before they were sent (FIFOs off)\n"),
            std::string::npos)
      << Report;
}

// Nothing decodes COM2: it reads 0xFF, so the driver finds it ready and programs it; nothing is sent.
TEST(UartLine, AbsentCom2ReadsAllOnesAndSendsNothing) {
  const BoardSim::RunResult Run = RunWith({"--chipset-decode", "com1", "--com1", "programmed", "--com2", "absent", "--report", "0xFFFF"},
                                          &Messages);
  EXPECT_EQ(Run.StartStatus, EFI_SUCCESS);
  Trace Com2Programming = ProgramPort(Secondary, 1);
  Com2Programming.front() = In8(Secondary + Uart::Lsr, 0xFF);
  EXPECT_SAME_TRACE(AccessesOf(Run, 0), Join({ErrorLevelLookup(), SuperIoProbe(0x00, 0x00), SuperIoRouting(),
                                              CmosRead(CmosSerialSettings, 0x00), ProbePort(Primary, 0x03, 1),
                                              ProbePort(Secondary, 0xFF, 0xFFFF), Com2Programming}));
  ASSERT_TRUE(std::regex_match(Run.Com1, NotFoundLine)) << Run.Com1;
  EXPECT_EQ(Run.Com1Line.Bytes, Run.Com1);
  EXPECT_EQ(Run.Com2, "");
  EXPECT_TRUE(Run.Com2Line.Absent);
}

// Polled: every LSR read takes its 1 us, so before each burst after the first COM1 reads busy
// until the 16 characters of the one before are out at 9600 baud.
TEST(UartLine, PolledPacingShowsTheWaitsAFullFifoTakes) {
  const BoardSim::RunResult Run = RunWith({"--pacing", "polled", "--cmos", "0x6f=0x06", "--report", "0xFFFF"}, &Messages);
  ASSERT_TRUE(std::regex_match(Run.Com1, NotFoundLine)) << Run.Com1;
  UINT64 BusyReads = 0;
  for (const BoardSim::AnnotatedAccess &Line : Run.Accesses) {
    if (Line.Phase == 1 && Line.Access.Port == Primary + Uart::Lsr && (Line.Access.Value & 0x40) == 0) {
      BusyReads += Line.Repeat;
    }
  }
  // Each full burst is waited out by the next (81 bytes: five of 16, then one): 16 characters
  // each, less the 32 us of writing the burst.
  const UINT64 Waits = (Run.Com1.size() - 1) / 16;
  const UINT64 Expected = Waits * (16 * CharAt9600 - 32000) / 1000;
  EXPECT_NEAR(static_cast<double>(BusyReads), static_cast<double>(Expected), 8.0);
  EXPECT_EQ(Run.Com1Line.Bytes, Run.Com1);
  EXPECT_EQ(Run.Com2Line.Bytes, Run.Com1);
  EXPECT_EQ(Run.Com1Line.Lost.Total() + Run.Com2Line.Lost.Total(), 0u);
}

// ---- the board file ----

TEST(BoardFile, HoldsTheSettingsTheCommandLineWouldGive) {
  const TemporaryFile Table("0xA001, 5, 0x5A, \"S1234\", \"NMI button \", \"pressed\"\n");
  const std::string TableName = std::filesystem::path(Table.Path()).filename().string();
  const TemporaryFile File("# the lab board\n\ncmos 0x6f=0x06\n--cmos 0x7a=0x40\n  com2 stuck,lcr=0x03\n"
                           "com1 divisor=12\nno-sio\nchipset-decode com2\npacing polled\ntpl callback\npost-table " + TableName + "\n");
  const BoardSim::ParsedOptions Parsed = BoardSim::ParseOptions({"--board", File.Path(), "--cmos", "0x7a=0x41"});
  ASSERT_EQ(Parsed.Error, "");
  const BoardSim::Board &Setup = Parsed.Values.Setup;
  EXPECT_EQ(Setup.Cmos, (std::vector<std::pair<UINT8, UINT8>>{{0x6F, 0x06}, {0x7A, 0x40}, {0x7A, 0x41}}));
  EXPECT_EQ(Setup.Com2.StuckLsr, 0x00);
  EXPECT_EQ(Setup.Com2.Lcr, 0x03);
  EXPECT_EQ(Setup.Com1.Divisor, 12);
  EXPECT_FALSE(Setup.SuperIoPresent);
  EXPECT_TRUE(Setup.PolledLsr);
  EXPECT_EQ(Setup.Tpl, TPL_CALLBACK);
  EXPECT_EQ(Parsed.Values.PostTablePath, Table.Path()) << "found beside the board file";
}

struct BoardFileCase {
  const char *Name;
  std::string Contents;
  std::string Error;  // after "FILE:"
  friend void PrintTo(const BoardFileCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class BadBoardFile : public ::testing::TestWithParam<BoardFileCase> {};

// One line on stderr naming the file and the line, nothing run, exit status 2.
TEST_P(BadBoardFile, NamesTheFileAndLine) {
  const TemporaryFile File(GetParam().Contents);
  const ProgramRun Run = RunProgram({"--board", File.Path()});
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "jorv-boardsim: " + File.Path() + ":" + GetParam().Error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadBoardFile,
    ::testing::Values(
        BoardFileCase{"BadValue", "# x\ncmos 0x6f=0x06\ncmos 0x6f=0x100\n", "3: CMOS value \"0x100\" does not fit 8 bits"},
        BoardFileCase{"NotABoardSetting", "report 0xA001\n",
                      "1: \"report\" is not a board setting (cmos, sio-activate, sio-base, sio-ports, sio-key, "
                      "sio-exit-key, no-sio, chipset-decode, com1, com2, debugger, pacing, hob-error-level, hob-list, tpl, "
                      "fail, post-table)"},
        BoardFileCase{"UnknownName", "\n\ncom3 stuck\n",
                      "3: \"com3\" is not a board setting (cmos, sio-activate, sio-base, sio-ports, sio-key, "
                      "sio-exit-key, no-sio, chipset-decode, com1, com2, debugger, pacing, hob-error-level, hob-list, tpl, "
                      "fail, post-table)"},
        BoardFileCase{"FlagWithValue", "no-sio yes\n", "1: no-sio takes no value"},
        BoardFileCase{"SettingWithoutValue", "com2\n", "1: com2 wants a value: SETTINGS"},
        BoardFileCase{"AbsentWithOtherSettings", "com2 absent,fifo=off\n",
                      "1: --com2 absent: a port nothing decodes has no other setting"}),
    [](const ::testing::TestParamInfo<BoardFileCase> &Info) { return std::string(Info.param.Name); });

TEST(BoardFile, UnreadableFileIsRefused) {
  const ProgramRun Run = RunProgram({"--board", "/nonexistent/board.txt"});
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Err, "jorv-boardsim: cannot read the board file /nonexistent/board.txt\n");
}

// ---- the program's report of a stuck port ----

TEST(UartLine, ReportsShowTheFoldedWaitAndWhatEachLineCarried) {
  const TemporaryFile Board("cmos 0x6f=0x06\nchipset-decode com2\ncom2 stuck,programmed\n");
  const ProgramRun Text = RunProgram({"--board", Board.Path(), "--post-table", Example("post-messages.txt"), "--report",
                                      "0xFFFF"});
  ASSERT_EQ(Text.Status, 5) << Text.Err;  // the missing message's assertion halts the board
  for (const std::string Line : {
           "transmitter stuck: LSR reads 0x00 for ever\n",
           "  in8  0x02FD -> 0x00   COM2 LSR: transmitter busy   (69,444 reads in a row)\n",
           "  COM1 (0x3F8): all 81 bytes, 84.4 ms on the wire (now divisor 12, 9600 baud)\n",
           "  COM2 (0x2F8): 0 of 81 bytes, nothing on the wire (now divisor 12, 9600 baud)\n"
           "    lost 81: 65 written to a full transmit FIFO, 16 held by a transmitter that never sent\n",
       }) {
    EXPECT_NE(Text.Out.find(Line), std::string::npos) << "missing: " << Line << "\n" << Text.Out.substr(0, 4000);
  }

}

// The JSON form: what each line carried and why bytes were lost, and a long poll as one entry.
TEST(UartLine, JsonHoldsTheLinesAndTheFoldedPoll) {
  const ProgramRun Json = RunProgram({"--format", "json", "--chipset-decode", "com1,com2", "--com1", "programmed", "--com2",
                                      "programmed,fifo=off,busy=5000", "--post-table", Example("post-messages.txt"),
                                      "--report", "0xFFFF"});
  ASSERT_EQ(Json.Status, 5) << Json.Err;
  const std::optional<JsonValue> Read = JsonReader::Parse(Json.Out);
  ASSERT_TRUE(Read) << "not well-formed JSON";
  const JsonValue &Report = *Read;
  const std::string Line = Report["lines"]["com1"]["bytes"].Text;
  EXPECT_TRUE(std::regex_match(Line, NotFoundLine)) << Line;
  EXPECT_EQ(Report["lines"]["com1"]["line_ns"].Number, static_cast<double>(Line.size() * CharAt115200));
  const size_t Kept = 2 * (Line.size() / 16) + Line.size() % 16;  // 81 bytes: five bursts of 16 and one
  EXPECT_EQ(Report["lines"]["com2"]["bytes"].Text.size(), Kept);
  EXPECT_EQ(Report["lines"]["com2"]["lost"]["overwritten"].Number, static_cast<double>(Line.size() - Kept));
  EXPECT_EQ(Report["lines"]["com2"]["lost"]["never_sent"].Number, 0);
  EXPECT_EQ(Report["board"]["transmitters"]["com2"]["busy_polls"].Number, 5000);
  EXPECT_EQ(Report["board"]["transmitters"]["com2"]["stuck_lsr"].Type, JsonValue::Kind::Null);
  EXPECT_EQ(Report["board"]["pacing"].Text, "elided");
  bool Folded = false;
  for (const JsonValue &Access : Report["accesses"].Items) {
    Folded = Folded || (Access["text"].Text == "in8  0x02FD -> 0x00" && Access["count"].Number == 5000);
  }
  EXPECT_TRUE(Folded) << "the 5000 busy reads are one entry";
  EXPECT_GE(Report["simulated_ns"].Number, 5000 * 1000.0);
}

}  // namespace
