// SPDX-License-Identifier: MIT
// The program as an engineer runs it: its exit status, what goes to stdout and stderr, clear
// refusals of bad options, tables and module paths, and the JSON form read back.
#include "BoardSimTest.h"

#include "JsonReader.h"

#include <filesystem>
#include <regex>

using namespace BoardSimTests;

namespace {

// The backslashes before the brackets, the dot and the parentheses make them literal; the raw
// string keeps them from needing a second backslash.
const std::regex NotFoundLine(R"(ASSERT \[JorvNmiButtonDxe\] JorvRegisterPostMessageDxeLib\.cpp\([1-9][0-9]*\): IsMessageFound\r\n)");

TEST(Program, HelpListsTheOptions) {
  const ProgramRun Run = RunProgram({"--help"});
  EXPECT_EQ(Run.Status, 0);
  // rfind with position 0 can match at the very start and nowhere else, so this checks a prefix
  // and leaves the rest of the help text free to change.
  EXPECT_EQ(Run.Out.rfind("usage: jorv-boardsim [options]\n", 0), 0u) << Run.Out;
  EXPECT_NE(Run.Out.find("  --post-table FILE"), std::string::npos);
  EXPECT_EQ(Run.Err, "");
}

TEST(Program, VersionIsTheModulesVersion) {
  const ProgramRun Run = RunProgram({"--version"});
  EXPECT_EQ(Run.Status, 0);
  // The expected version is read from the driver's own file, found relative to the examples
  // directory, so a new version needs no change here.
  std::string Version = ReadFile(std::string(BOARDSIM_EXAMPLES) + "/../../../Driver/Config/Version.txt");
  // Removes the line ending. If nothing else is in the file, find_last_not_of returns npos, adding
  // 1 wraps it to 0, and the string is simply emptied.
  Version.erase(Version.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(Run.Out, "jorv-boardsim " + Version + "\n");
  EXPECT_EQ(Run.Err, "");
}

// One command line that must be refused. Error is a std::string because one case builds its text
// from BOARDSIM_MODULE_DIR; it leaves out the program's prefix and the final newline, which the
// test adds.
struct RefusalCase {
  const char *Name;
  std::vector<std::string> Arguments;
  std::string Error;

  friend void PrintTo(const RefusalCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing runs: no report on stdout, one line on stderr, exit status 2.
TEST_P(Refusal, SaysWhyOnStderrAndRunsNothing) {
  const ProgramRun Run = RunProgram(GetParam().Arguments);
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "jorv-boardsim: " + GetParam().Error + "\n");
}

// The unknown variant is looked for in the real module directory, so that the name is the one
// thing wrong with it. Without --variant the module looked for is JorvNmiButtonDxe.so, as the
// missing directory's message shows.
INSTANTIATE_TEST_SUITE_P(
    BadInput, Refusal,
    ::testing::Values(
        RefusalCase{"UnknownOption", {"--bogus"}, "unknown option --bogus (see --help)"},
        RefusalCase{"BadCmosValue", {"--cmos", "0x6f=0x1FF"}, "CMOS value \"0x1FF\" does not fit 8 bits"},
        RefusalCase{"UnreadableTable",
                    {"--post-table", "/nonexistent/table.txt"},
                    "cannot read the POST-message table /nonexistent/table.txt"},
        RefusalCase{"NoModuleThere", {"--module-dir", "/nonexistent"}, "no module at /nonexistent/JorvNmiButtonDxe.so"},
        // An empty directory is no directory: "" + "/" would load a module from the root.
        RefusalCase{"EmptyModuleDir", {"--module-dir", ""}, "--module-dir wants a directory, not \"\""},
        RefusalCase{"UnknownVariant",
                    {"--variant", "NoSuchVariant", "--module-dir", BOARDSIM_MODULE_DIR},
                    std::string("no module at ") + BOARDSIM_MODULE_DIR + "/NoSuchVariant.so"}),
    [](const ::testing::TestParamInfo<RefusalCase> &Info) { return std::string(Info.param.Name); });

TEST(Program, MalformedTableNamesTheFileAndLineAndRunsNothing) {
  const TemporaryFile Table("# board table\n0xA001, 5, 0x5A, \"S1234\", \"a\", \"b\"\n0xB002, 2, 0x1FF, \"W\", \"c\", \"d\"\n");
  const ProgramRun Run = RunProgram({"--post-table", Table.Path(), "--report", "0xA001"});
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "jorv-boardsim: " + Table.Path() + ":3: attribute \"0x1FF\" does not fit 8 bits\n");
}

TEST(Program, FailedStartExitsOneWithTheReason) {
  const ProgramRun Run = RunProgram({"--fail", "InstallMultipleProtocolInterfaces:nmi-button"});
  // The same reason is expected twice, as the line on stderr and inside the report, so it is
  // spelled once. The code is the UEFI error bit, the top bit of 64, with error number 9, Out of
  // Resources.
  const std::string Reason =
      "the driver's start returned Out of Resources (0x8000000000000009), the status of "
      "InstallMultipleProtocolInterfaces(new handle, 7CF2676E-401B-41C7-847D-9466AFB8CC35) -> Out of Resources";
  // Status 1 differs from the refusals' 2: here the driver did run, so the report is still printed
  // to stdout.
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err, "jorv-boardsim: " + Reason + "\n");
  EXPECT_NE(Run.Out.find("\nStart: failed: " + Reason + "\n"), std::string::npos) << Run.Out;
}

// Only the bytes the ports received: the assertion line, once, since both carry the same.
TEST(Program, QuietPrintsOnlyTheSerialText) {
  const ProgramRun Run = RunProgram({"--quiet", "--post-table", Example("post-messages.txt"), "--report", "0xFFFF"});
  EXPECT_EQ(Run.Status, 5) << "the missing message's assertion halts a board without a debugger";
  // The pattern must match the whole output, so printing the text once for each port, or any
  // report line around it, would fail.
  EXPECT_TRUE(std::regex_match(Run.Out, NotFoundLine)) << Run.Out;
  EXPECT_EQ(Run.Err, "");
}

// With no --module-dir the program loads the module next to itself in the build tree.
TEST(Program, TextReportFromTheModuleNextToTheProgram) {
  const ProgramRun Run = RunProgram({"--cmos", "0x6f=0x06", "--post-table", Example("post-messages.txt"), "--report", "0xA001"});
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  // The expected path is worked out from the program's own location: a "modules" directory beside
  // it, holding the default module.
  const std::string Module = (std::filesystem::path(BOARDSIM_PROGRAM).parent_path() / "modules" / "JorvNmiButtonDxe.so").string();
  // These lines follow one setting through the run: CMOS 0x6F is 0x06, whose bits 2-1 are 3 and
  // select 9600 baud, and the driver then writes 0x0C to the divisor latch, since 115200 / 9600 =
  // 12. Both ports stay at 0 bytes because the message is found and no assertion fires.
  for (const std::string &Line : {
           "  module      " + Module,
           std::string("  POST table  ") + Example("post-messages.txt") + ", 3 messages",
           std::string("  -- start --\n  out8 0x0070 <- 0x7A   CMOS: select register 0x7A (error level byte 0)"),
           std::string("  in8  0x0071 -> 0x06   CMOS 0x6F serial settings: 0x06, bits 2-1 select 9600 baud"),
           std::string("  out8 0x03F8 <- 0x0C   COM1 DLL: divisor low byte 0x0C, divisor 12, 9600 baud"),
           std::string("  COM1 (0x3F8): 0 bytes\n  COM2 (0x2F8): the same 0 bytes"),
           std::string("  AddPostMessage(5, 0x0000A001, \"S1234\", \"S1234: NMI button pressed\", 0x0, 0x0, 0x5A) -> "
                       "Success   [POST-message service]"),
           std::string("  ReportPostMessage(0x0000A001) -> Success"),
           std::string("\nDebug error level: 0x00000000\nStart: Success\n"),
       }) {
    EXPECT_NE(Run.Out.find(Line), std::string::npos) << "missing: " << Line << "\n" << Run.Out;
  }
}

TEST(Program, JsonReportReadsBackWithTheSameFacts) {
  // The quotes, the two-byte letter and the tab pass through two sets of escapes, the table's and
  // JSON's, and must come back unchanged from both.
  const TemporaryFile Table("0xC003, 1, 0x00, \"E0300\", \"Memory \\\"DIMM A1\\\" \", \"caf\xC3\xA9 \\t\"\n");
  // A debugger continues the missing message's assertion, so GetInfo is called after it.
  const ProgramRun Run = RunProgram({"--format", "json", "--debugger", "--hob-error-level", "0x80000040", "--post-table",
                                     Table.Path(), "--report", "0xC003,0xFFFF", "--get-info"});
  // The debugger carries the run past the assertion, so the status is 1 and not the 5 of a halted
  // board, although the driver's start succeeded.
  ASSERT_EQ(Run.Status, 1) << Run.Err;
  const std::optional<JsonValue> Read = JsonReader::Parse(Run.Out);
  ASSERT_TRUE(Read) << "not well-formed JSON:\n" << Run.Out;
  const JsonValue &Report = *Read;

  EXPECT_EQ(Report["start"]["status"].Text, "Success");
  EXPECT_EQ(Report["start"]["code"].Text, "0x0000000000000000");
  EXPECT_FALSE(Report["start"]["failed"].Flag);
  // 0x80000040 does not fit a signed 32-bit integer, but the reader's double holds it exactly.
  EXPECT_EQ(Report["board"]["hob_error_level"].Number, 0x80000040);
  // The four phases are the start, the two reports and GetInfo, in command-line order; the phase
  // numbers checked below are indexes into this list.
  ASSERT_EQ(Report["phases"].Items.size(), 4u);
  EXPECT_EQ(Report["phases"][1].Text, "ReportPostMessage(0x0000C003)");

  // The HOB settles the level, so the first access is the Super I/O probe.
  const JsonValue &First = Report["accesses"][0];
  EXPECT_EQ(First["phase"].Number, 0);
  EXPECT_EQ(First["direction"].Text, "out");
  EXPECT_EQ(First["width"].Number, 8);
  EXPECT_EQ(First["port"].Number, 0x4E);
  EXPECT_EQ(First["value"].Number, 0x07);
  EXPECT_EQ(First["text"].Text, "out8 0x004E <- 0x07");
  EXPECT_EQ(First["meaning"].Text, "Super I/O: select register 0x07 (logical device)");

  const JsonValue &Message = Report["post_messages"][0];
  EXPECT_EQ(Message["phase"].Number, 1);
  EXPECT_EQ(Message["type"].Number, 1);
  EXPECT_EQ(Message["id"].Number, 0xC003);
  EXPECT_EQ(Message["id_text"].Text, "E0300");
  // The message is put together from three fields: the catalogue ID and ": ", then the text, then
  // the tail. The blank between the closing quote and "café" is the last character of the text
  // field.
  EXPECT_EQ(Message["message"].Text, "E0300: Memory \"DIMM A1\" caf\xC3\xA9 \t");
  EXPECT_EQ(Message["reserved1"].Text, "0x0");
  EXPECT_EQ(Message["attribute"].Number, 0);

  EXPECT_TRUE(std::regex_match(Report["serial"]["com1"].Text, NotFoundLine)) << Report["serial"]["com1"].Text;
  EXPECT_EQ(Report["serial"]["com2"].Text, Report["serial"]["com1"].Text);
  // The single missing message leaves exactly one diagnostic code and one breakpoint.
  ASSERT_EQ(Report["diagnostic_codes"].Items.size(), 1u);
  EXPECT_EQ(Report["diagnostic_codes"][0].Number, 0xD2);
  EXPECT_EQ(Report["breakpoints"].Number, 1);
  // Calls 0 and 1 are the two reports, so GetInfo is call 2; it is there only because the run went
  // on after the assertion.
  EXPECT_EQ(Report["protocol_calls"][2]["call"].Text, "GetInfo()");
  EXPECT_EQ(Report["protocol_calls"][2]["result"].Text, "0x01000000");
  EXPECT_EQ(Report["calls"][0]["text"].Text,
            "InstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341) -> Success");
  EXPECT_EQ(Report["calls"][0]["provider"].Text, "firmware");
  // This is the level given with --hob-error-level, now reported as the one the driver used.
  EXPECT_EQ(Report["debug_error_level"].Number, 0x80000040);
  EXPECT_TRUE(Report["unexpected_calls"].Items.empty());
}

// A run whose standard output fails. "@VCD@" in Arguments or Error stands for a temporary file's
// path, which is not known until the test runs.
struct LostOutputCase {
  const char *Name;
  std::vector<std::string> Arguments;
  const char *Redirect;  // where standard output goes, as the shell writes it
  std::string Error;

  friend void PrintTo(const LostOutputCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class LostOutput : public ::testing::TestWithParam<LostOutputCase> {};

// What the program prints is its answer: when standard output does not take it, the status says so,
// and stderr says why (and that a VCD file written before stands).
TEST_P(LostOutput, IsAFailureToldOnStderr) {
  const TemporaryFile Err;
  const TemporaryFile Vcd;
  // The command goes through a shell because the redirections need one. Arguments are quoted so
  // that they arrive unchanged, but Redirect is left bare, since quoting would turn it into an
  // ordinary argument.
  std::string Command = ShellQuoted(BOARDSIM_PROGRAM);
  for (const std::string &Argument : GetParam().Arguments) {
    Command += " " + ShellQuoted(Argument == "@VCD@" ? Vcd.Path() : Argument);
  }
  Command += " </dev/null " + std::string(GetParam().Redirect) + " 2>" + ShellQuoted(Err.Path());
  const int Raw = std::system(Command.c_str());
  // std::system returns a wait status, and WEXITSTATUS has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(Raw));
  EXPECT_EQ(WEXITSTATUS(Raw), 2);
  std::string Expected = "jorv-boardsim: <stdout>: " + GetParam().Error;
  const size_t At = Expected.find("@VCD@");
  // The 5 below is the length of "@VCD@". A case that names the file must also have left it with a
  // finished header, so that the message's claim is checked against the file itself.
  if (At != std::string::npos) {
    Expected.replace(At, 5, Vcd.Path());
    EXPECT_NE(ReadFile(Vcd.Path()).find("$enddefinitions"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(Err.Path()), Expected + "\n");
}

// On Linux /dev/full accepts being opened and then fails writes for lack of space, so the error
// appears when the output is written or flushed. ">&-" starts the program with standard output
// closed, which gives the bad file descriptor instead.
INSTANTIATE_TEST_SUITE_P(
    StandardOutput, LostOutput,
    ::testing::Values(
        LostOutputCase{"FullReport", {"--module-dir", BOARDSIM_MODULE_DIR}, ">/dev/full", "cannot write the report"},
        LostOutputCase{"FullHelp", {"--help"}, ">/dev/full", "cannot write the report"},
        LostOutputCase{"ClosedVersion", {"--version"}, ">&-", "cannot write the report: bad file descriptor"},
        LostOutputCase{"FullAfterTheVcd",
                       {"--module-dir", BOARDSIM_MODULE_DIR, "--vcd", "@VCD@"},
                       ">/dev/full",
                       "cannot write the report; the VCD file @VCD@ was written and stands"}),
    [](const ::testing::TestParamInfo<LostOutputCase> &Info) { return std::string(Info.param.Name); });

}  // namespace
