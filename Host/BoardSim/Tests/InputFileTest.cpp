// SPDX-License-Identifier: MIT
// Board and table files as a hostile user might hand them over: directories, devices, pipes,
// endless and oversized files, and bytes that would break the refusal's one line. Each is refused
// in one stderr line naming the path, with exit status 2 and nothing on stdout.
#include "BoardSimTest.h"

#include "InputFile.h"

#include <sys/stat.h>

#include <filesystem>

using namespace BoardSimTests;

namespace {

struct HostileCase {
  const char *Name;
  std::vector<std::string> Arguments;
  std::string Error;
  friend void PrintTo(const HostileCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsRefusedInOneLineNamingThePath) {
  const ProgramRun Run = RunProgram(GetParam().Arguments);
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "jorv-boardsim: " + GetParam().Error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    NotRegularFiles, HostileFile,
    ::testing::Values(
        HostileCase{"DirectoryAsBoard", {"--board", "/tmp"}, "the board file /tmp is not a regular file (a directory)"},
        HostileCase{"DirectoryAsTable", {"--post-table", "/"}, "the POST-message table / is not a regular file (a directory)"},
        // Endless: without a bounded read it would grow memory until the allocation failed.
        HostileCase{"EndlessDeviceAsTable", {"--post-table", "/dev/zero"},
                    "the POST-message table /dev/zero is not a regular file (a character device)"},
        HostileCase{"EmptyDeviceAsBoard", {"--board", "/dev/null"},
                    "the board file /dev/null is not a regular file (a character device)"},
        HostileCase{"MissingBoard", {"--board", "/nonexistent/board.txt"},
                    "cannot read the board file /nonexistent/board.txt"}),
    [](const ::testing::TestParamInfo<HostileCase> &Info) { return std::string(Info.param.Name); });

// A table named in a board file is read as carefully as one on the command line.
TEST(HostileFile, DirectoryNamedInABoardFileIsRefused) {
  const TemporaryFile Board("post-table /\n");
  const ProgramRun Run = RunProgram({"--board", Board.Path()});
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Err, "jorv-boardsim: the POST-message table / is not a regular file (a directory)\n");
}

// A pipe with no writer: opened without waiting, and refused.
TEST(HostileFile, PipeIsRefusedWithoutWaitingForAWriter) {
  const std::string Fifo = std::filesystem::temp_directory_path() / ("boardsim-fifo-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const ProgramRun Run = RunProgram({"--post-table", Fifo});
  std::filesystem::remove(Fifo);
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "jorv-boardsim: the POST-message table " + Fifo + " is not a regular file (a pipe)\n");
}

// At the limit a file is read; one byte past it, it is refused, for tables and board files alike.
TEST(HostileFile, FilesUpToTheLimitAreReadAndLargerOnesRefused) {
  const std::string Message = "0xA001, 5, 0x5A, \"S1234\", \"a\", \"b\"\n";
  std::string AtLimit = Message + std::string(BoardSim::InputFileLimit - Message.size() - 1, '#') + "\n";
  ASSERT_EQ(AtLimit.size(), BoardSim::InputFileLimit);
  const TemporaryFile Fits(AtLimit);
  const ProgramRun Read = RunProgram({"--post-table", Fits.Path(), "--report", "0xA001"});
  EXPECT_EQ(Read.Status, 0) << Read.Err;
  EXPECT_NE(Read.Out.find(", 1 messages\n"), std::string::npos);

  const TemporaryFile Table(AtLimit + "#");
  const ProgramRun Refused = RunProgram({"--post-table", Table.Path()});
  EXPECT_EQ(Refused.Status, 2);
  EXPECT_EQ(Refused.Out, "");
  EXPECT_EQ(Refused.Err, "jorv-boardsim: the POST-message table " + Table.Path() +
                             " is larger than 1 MiB, the most a POST-message table may hold\n");

  const TemporaryFile Board(std::string(BoardSim::InputFileLimit + 1, '\n'));
  const ProgramRun Board2 = RunProgram({"--board", Board.Path()});
  EXPECT_EQ(Board2.Status, 2);
  EXPECT_EQ(Board2.Err, "jorv-boardsim: the board file " + Board.Path() +
                            " is larger than 1 MiB, the most a board file may hold\n");
}

// Bytes from the file are echoed escaped: the refusal is one printable line.
TEST(HostileFile, EchoedBytesAreEscaped) {
  constexpr char Raw[] = "cmos 0x6f=\x01\x00\x1b[2J\xff\n";
  const TemporaryFile Board(std::string(Raw, sizeof(Raw) - 1));
  const ProgramRun Run = RunProgram({"--board", Board.Path()});
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Err, "jorv-boardsim: " + Board.Path() + ":1: CMOS value \"\\x01\\x00\\x1B[2J\\xFF\" is not a number\n");

  constexpr char Line[] = "0xA001\x7f\x00, 5, 0x5A, \"S\", \"a\", \"b\"\n";
  const TemporaryFile Table(std::string(Line, sizeof(Line) - 1));
  const ProgramRun Bad = RunProgram({"--post-table", Table.Path()});
  EXPECT_EQ(Bad.Status, 2);
  ASSERT_EQ(Bad.Err.find('\n'), Bad.Err.size() - 1) << Bad.Err;
  EXPECT_NE(Bad.Err.find("\\x7F\\x00"), std::string::npos) << Bad.Err;
  EXPECT_EQ(Bad.Err.rfind("jorv-boardsim: " + Table.Path() + ":1: ", 0), 0u) << Bad.Err;
}

TEST(HostileFile, PrintableEscapesEveryByteOutsidePrintableAscii) {
  EXPECT_EQ(BoardSim::Printable(std::string("a\0b\n\t\x7f\x80\xc3\xa9 ~", 11)), "a\\x00b\\x0A\\x09\\x7F\\x80\\xC3\\xA9 ~");
  EXPECT_EQ(BoardSim::Printable("plain text, \"quoted\""), "plain text, \"quoted\"");
}

// A link to a regular file is that file.
TEST(HostileFile, LinkToARegularFileIsRead) {
  const TemporaryFile Board("cmos 0x6f=0x06\n");
  const std::string Link = Board.Path() + ".link";
  std::filesystem::create_symlink(Board.Path(), Link);
  const BoardSim::ParsedOptions Parsed = BoardSim::ParseOptions({"--board", Link});
  std::filesystem::remove(Link);
  EXPECT_EQ(Parsed.Error, "");
  EXPECT_EQ(Parsed.Values.Setup.Cmos, (std::vector<std::pair<UINT8, UINT8>>{{0x6F, 0x06}}));
}

}  // namespace
