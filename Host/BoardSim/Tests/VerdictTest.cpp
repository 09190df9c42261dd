// SPDX-License-Identifier: MIT
// The verdict a team reads before its first boot: one table of boards, each with the outcome, the
// exit status and the reason, as the board would boot (or not). The first six are the porting
// faults the simulator used to pass.
#include "BoardSimTest.h"

#include "Report.h"
#include "Verdict.h"

using namespace BoardSimTests;
using BoardSim::Verdict;

namespace {

struct VerdictCase {
  const char *Name;
  std::vector<std::string> Arguments;
  Verdict::Outcome What;
  int ExitStatus;
  const char *Reason;  // a part of the verdict line that names why
  friend void PrintTo(const VerdictCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, NameTheOutcomeItsStatusAndWhy) {
  const VerdictCase &Case = GetParam();
  const std::vector<BoardSim::PostMessage> Table;  // a POST-message service whose table lacks every ID
  const BoardSim::RunResult Run = RunWith(Case.Arguments, &Table);
  const Verdict Judged = BoardSim::VerdictOf(Run);
  EXPECT_EQ(BoardSim::OutcomeName(Judged.What), std::string(BoardSim::OutcomeName(Case.What)));
  EXPECT_EQ(Judged.ExitStatus, Case.ExitStatus);
  EXPECT_NE(Judged.Line.find(Case.Reason), std::string::npos) << Judged.Line;
  // The text report ends in the same line and status.
  const std::string Report = BoardSim::TextReport(BoardSim::ParseOptions(Case.Arguments).Values, Run, std::nullopt);
  EXPECT_NE(Report.find("\nVerdict: " + Judged.Line + " (exit status " + std::to_string(Case.ExitStatus) + ")\n"),
            std::string::npos);
}

const std::vector<std::string> MissingMessage = {"--report", "0xFFFF"};

std::vector<std::string> With(std::vector<std::string> Board, const std::vector<std::string> &More) {
  Board.insert(Board.end(), More.begin(), More.end());
  return Board;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Verdicts,
    ::testing::Values(
        // 1. A hook's error in the default build: without a debugger its breakpoint halts the board,
        // before the NMI-button protocol is installed; nothing decodes the UARTs either.
        VerdictCase{"HookErrorHaltsTheDefaultBuild",
                    {"--variant", "JorvNmiButtonDxe_HookChecksChip", "--no-sio", "--get-info"},
                    Verdict::Outcome::StoppedAtAssertion, 5,
                    "the driver started and stopped at an assertion: \"ASSERT [JorvNmiButtonDxe] ModuleLists.cpp(18): "
                    "!RETURN_ERROR (Status)\" on neither line (both silent); 0xD2 on port 0xCB0 in the start (the "
                    "board halts at the breakpoint there, with no debugger; never ran: LocateProtocol(7CF2676E-401B-"
                    "41C7-847D-9466AFB8CC35, null), InstallMultipleProtocolInterfaces(new handle, 7CF2676E-401B-41C7-"
                    "847D-9466AFB8CC35), GetInfo())"},
        // 2. The hook writes 0x4E/0x4F, the chip listens at 0x2E/0x2F: that is the reason, not the key.
        VerdictCase{"WrongIndexPortBeforeTheKey", {"--sio-ports", "0x2E,0x2F", "--sio-key", "0x87,0x87"},
                    Verdict::Outcome::LineSilent, 1,
                    "COM1 (0x3F8) is silent: 16 of the driver's 16 accesses went nowhere: nothing reached the Super "
                    "I/O's ports 0x2E/0x2F, so it never activated device 3 (COM1)"},
        // 3. Devices activated, base registers never written: they decode at their reset base 0x0000.
        VerdictCase{"HookNeverWritesTheBases", {"--variant", "JorvNmiButtonDxe_HookWritesNoBase"},
                    Verdict::Outcome::LineSilent, 1,
                    "the Super I/O activated device 3 (COM1) at 0x0000, the base its registers 0x60/0x61 held at "
                    "hand-off: the hook never wrote them"},
        // 4. The exit key before routing: the chip ignores the routing that follows.
        VerdictCase{"ExitKeyBeforeRouting", {"--variant", "JorvNmiButtonDxe_HookExitsFirst", "--sio-key", "0x87,0x87"},
                    Verdict::Outcome::LineSilent, 1,
                    "the Super I/O left configuration mode on the exit key 0xAA at 0x4E before it activated device 3 "
                    "(COM1): 20 configuration writes after it were ignored"},
        // 5. The failing hook in the AssertContinue build on UARTs nothing programmed: the console
        // stays cold, so only 0xD2 tells of the assertion, and neither line sends anything.
        VerdictCase{"HookErrorOnColdUarts",
                    {"--variant", "JorvNmiButtonDxe_HookChecksChipAssertContinue", "--no-sio", "--chipset-decode",
                     "com1,com2", "--cmos", "0x7d=0x80"},
                    Verdict::Outcome::AssertionReported, 1,
                    "the driver ran and 3 of 3 findings failed; the first: the driver's start printed no assertion "
                    "line (it raised one: 0xD2 on port 0xCB0, and the console wrote its line to no port)"},
        // 6. A start that returns with both lines silent does not pass.
        VerdictCase{"BothLinesSilentAfterAStartThatReturns", {"--sio-key", "0x87,0x87"}, Verdict::Outcome::LineSilent,
                    1,
                    "the board boots with both lines silent: COM1 (0x3F8) is silent: 16 of the driver's 16 accesses "
                    "went nowhere: the entry key 0x87 0x87 was never accepted at 0x4E"},
        VerdictCase{"DeviceDeactivatedAfterRouting", {"--variant", "JorvNmiButtonDxe_HookDeactivates"},
                    Verdict::Outcome::LineSilent, 1,
                    "the Super I/O deactivated device 3 (COM1) after it was active (register 0x30 written without its "
                    "activate bit)"},
        VerdictCase{"SilentCom2OnAChipsetDecodeBoard", {"--no-sio", "--chipset-decode", "com1"},
                    Verdict::Outcome::LineSilent, 1,
                    "the board boots with a line silent: COM2 (0x2F8) is silent: 16 of the driver's 16 accesses went "
                    "nowhere: no Super I/O on this board routes it, and the board settings do not say the chipset "
                    "decodes it (chipset-decode com2 would)"},
        VerdictCase{"DefaultBoard", {}, Verdict::Outcome::Boots, 0,
                    "the board boots with the driver's text on both lines"},
        VerdictCase{"WorkedExample", {"--variant", "JorvNmiButtonDxe_ExampleBoard", "--board", Example("example-board.txt")},
                    Verdict::Outcome::Boots, 0, "the board boots with the driver's text on both lines"},
        // The missing message's assertion: a halt without a debugger, a failed finding with one.
        VerdictCase{"MissingMessageWithoutADebugger", MissingMessage, Verdict::Outcome::StoppedAtAssertion, 5,
                    "on COM1 (0x3F8) and COM2 (0x2F8); 0xD2 on port 0xCB0 in ReportPostMessage(0x0000FFFF) (the board "
                    "halts at the breakpoint there, with no debugger"},
        VerdictCase{"MissingMessageWithADebugger", With({"--debugger"}, MissingMessage),
                    Verdict::Outcome::AssertionReported, 1,
                    "the driver ran and 1 of 4 findings failed; the first: ReportPostMessage(0x0000FFFF) printed no "
                    "assertion line (it printed \"ASSERT [JorvNmiButtonDxe] JorvRegisterPostMessageDxeLib.cpp("},
        // A hook that relies on a reset base boots where the board file gives that base.
        VerdictCase{"HookRelyingOnAResetBaseTheBoardGives",
                    {"--variant", "JorvNmiButtonDxe_HookWritesNoBase", "--sio-base", "com1=0x3F8", "--sio-base",
                     "com2=0x2F8"},
                    Verdict::Outcome::Boots, 0, "the board boots with the driver's text on both lines"},
        VerdictCase{"StartReturnsAnError", {"--fail", "InstallMultipleProtocolInterfaces:nmi-button"},
                    Verdict::Outcome::StartFailed, 1,
                    "the driver's start returned Out of Resources (0x8000000000000009)"}),
    [](const ::testing::TestParamInfo<VerdictCase> &Info) { return std::string(Info.param.Name); });

// A line that decodes only thanks to the hand-off base says so; the assumptions name that base.
TEST(Verdicts, TheReportNamesALineThatDecodesOnlyThanksToAHandoffBase) {
  const std::vector<std::string> Arguments = {"--variant", "JorvNmiButtonDxe_HookWritesNoBase", "--sio-base",
                                              "com1=0x3F8", "--sio-base", "com2=0x2F8"};
  const BoardSim::RunResult Run = RunWith(Arguments);
  EXPECT_EQ(Run.Com1Line.DecodedByHandoffBase,
            "COM1 decodes at 0x3F8 only because the board settings give device 3 that base at hand-off (sio-base "
            "com1): the hook never wrote 0x60/0x61");
  const std::string Report = BoardSim::TextReport(BoardSim::ParseOptions(Arguments).Values, Run, std::nullopt);
  EXPECT_NE(Report.find("  device 3 (COM1) at hand-off: activate 0x00 (the default: off); base 0x03F8, as the board "
                        "settings say\n"),
            std::string::npos)
      << Report;
}

}  // namespace
