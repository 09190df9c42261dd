// SPDX-License-Identifier: MIT
// A platform hook's error status in each build of the image: the status-check assertion in both;
// the default build then stops at the breakpoint (here a debugger continues it), the
// AssertContinue build goes on without one; in both the console is left unprogrammed.
#include "BoardSimTest.h"

#include "Report.h"

#include <regex>

using namespace BoardSimTests;

namespace {

// The error level 0x80000000 from CMOS lets the status check print the status before the line.
const std::regex HookErrorReport(
    "\\r\\nASSERT_RETURN_ERROR \\(Status = Device Error\\)\\r\\n"
    R"(ASSERT \[JorvNmiButtonDxe\] ModuleLists\.cpp\([1-9][0-9]*\): !RETURN_ERROR \(Status\)\r\n)");

struct HookCase {
  const char *Name;
  const char *Variant;
  std::vector<std::string> Board;
  bool HookFails;
  unsigned Breakpoints;
  friend void PrintTo(const HookCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class HookError : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookError, IsReportedAsTheBuildReportsIt) {
  const HookCase &Case = GetParam();
  std::vector<std::string> Arguments = {"--variant", Case.Variant, "--cmos", "0x6f=0x06", "--cmos", "0x7d=0x80", "--get-info"};
  Arguments.insert(Arguments.end(), Case.Board.begin(), Case.Board.end());
  const BoardSim::RunResult Run = RunWith(Arguments);

  EXPECT_EQ(Run.StartStatus, EFI_SUCCESS);
  ASSERT_EQ(Run.Actions.size(), 1u);
  EXPECT_EQ(Run.Actions[0].Result, "0x01000000") << "start-up went on to install the NMI-button protocol";
  EXPECT_EQ(Run.Com2, Run.Com1);
  const Trace Start = AccessesOf(Run, 0);
  const bool ProgramsLcr = std::any_of(Start.begin(), Start.end(), [](const Sim::PortAccess &Access) {
    return Access.Dir == Sim::Direction::Out && (Access.Port == Primary + Uart::Lcr || Access.Port == Secondary + Uart::Lcr);
  });
  if (Case.HookFails) {
    EXPECT_TRUE(std::regex_match(Run.Com1, HookErrorReport)) << Run.Com1;
    EXPECT_EQ(Run.DiagnosticCodes, std::vector<UINT32>{0xD2});
    EXPECT_FALSE(ProgramsLcr) << "the console is not programmed";
    EXPECT_EQ(Run.Com1After.Divisor, 1) << "CMOS selects 9600 baud; the UART keeps what it had";
    EXPECT_EQ(Run.Com2After.Divisor, 1);
  } else {
    EXPECT_EQ(Run.Com1, "");
    EXPECT_TRUE(Run.DiagnosticCodes.empty());
    EXPECT_TRUE(ProgramsLcr);
    EXPECT_EQ(Run.Com1After.Divisor, 12);
    EXPECT_EQ(Run.Com2After.Divisor, 12);
  }
  EXPECT_EQ(Run.Breakpoints, Case.Breakpoints);
  EXPECT_EQ(Run.DeadLoopPasses, 0u);

  const std::string Report = BoardSim::TextReport(BoardSim::ParseOptions(Arguments).Values, Run, std::nullopt);
  EXPECT_NE(Report.find(Case.Breakpoints == 0 ? "\nBreakpoints: 0\n" : "\nBreakpoints: 1, each continued as a debugger would\n"),
            std::string::npos)
      << Report;
  EXPECT_NE(Report.find("\nStart: Success\n"), std::string::npos) << Report;
}

// No Super I/O answers; the chipset decodes the UARTs, which earlier firmware programmed, so the
// report reaches both lines.
const std::vector<std::string> NoChip = {"--no-sio", "--chipset-decode", "com1,com2", "--com1", "programmed",
                                         "--com2", "programmed"};
std::vector<std::string> WithDebugger(std::vector<std::string> Board) {
  Board.push_back("--debugger");
  return Board;
}

INSTANTIATE_TEST_SUITE_P(
    Builds, HookError,
    ::testing::Values(HookCase{"DefaultBuildStopsAtTheBreakpoint", "JorvNmiButtonDxe_HookChecksChip", WithDebugger(NoChip), true,
                               1},
                      HookCase{"AssertContinueBuildGoesOn", "JorvNmiButtonDxe_HookChecksChipAssertContinue", NoChip, true, 0},
                      HookCase{"ChipAnswersAndIsRouted", "JorvNmiButtonDxe_HookChecksChip", {}, false, 0}),
    [](const ::testing::TestParamInfo<HookCase> &Info) { return std::string(Info.param.Name); });

}  // namespace
