// SPDX-License-Identifier: MIT
// Generated --vcd outputs, seeded: a new file, a file to replace, a long name, or one of the
// shapes that must be refused (an input by any path, standard input's file, "-", a directory, a
// name ending in "/", a pipe, a device, a link to nothing), each run as a user runs the program.
// An accepted case writes the dump whole and leaves every input as it was; a refused one is one
// line with status 2 that changes nothing. A short run by default; JORV_MUTATION_CASES=N (and
// JORV_MUTATION_SEED) ask for more, by hand. The counts are printed, never asserted.
#include "BoardSimTest.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

using namespace BoardSimTests;

namespace {

unsigned FromEnvironment(const char *Name, unsigned Default) {
  const char *Text = std::getenv(Name);
  return Text != nullptr && *Text != '\0' ? static_cast<unsigned>(std::strtoul(Text, nullptr, 10)) : Default;
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path &Work) {
  std::map<std::string, std::string> Seen;
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(Work)) {
    const std::string Path = Entry.path().string();
    Seen[Path] = Entry.is_symlink() ? "link " + std::filesystem::read_symlink(Entry.path()).string()
                 : Entry.is_regular_file() ? ReadFile(Path)
                                           : "(other)";
  }
  return Seen;
}

TEST(OutputCases, EachIsASoundRefusalOrAWholeDump) {
  const unsigned Cases = FromEnvironment("JORV_MUTATION_CASES", 24);
  const unsigned Seed = FromEnvironment("JORV_MUTATION_SEED", 20261225);
  std::mt19937 Random(Seed);
  const std::filesystem::path Work = std::filesystem::temp_directory_path() / ("boardsim-cases-" + std::to_string(getpid()));
  const std::vector<std::string> Forms = {"new",  "replace", "long",  "board",    "board link", "board hard link",
                                          "table", "stdin",  "dash",  "directory", "slash",     "fifo",
                                          "null",  "dangling", "module link"};
  std::map<std::string, unsigned> Accepted, Refused;
  for (unsigned Index = 0; Index < Cases; ++Index) {
    std::filesystem::remove_all(Work);
    std::filesystem::create_directories(Work / "sub");
    const std::string Dir = Work.string();
    const std::string Board = Dir + "/board.txt", Table = Dir + "/table.txt";
    { std::ofstream(Board) << "cmos 0x6f=0x06\npost-table table.txt\n"; }
    std::filesystem::copy_file(Example("post-messages.txt"), Table);
    const std::string Form = Forms[Random() % Forms.size()];
    std::string Output = Dir + "/out.vcd", Stdin = "/dev/null";
    bool MayWrite = false;
    if (Form == "new") {
      MayWrite = true;
    } else if (Form == "replace") {
      { std::ofstream(Output) << std::string(Random() % 4096, 'x'); }
      MayWrite = true;
    } else if (Form == "long") {
      Output = Dir + "/" + std::string(static_cast<size_t>(pathconf(Dir.c_str(), _PC_NAME_MAX)) - Random() % 3, 'v');
      MayWrite = true;
    } else if (Form == "board") {
      Output = Board;
    } else if (Form == "board link") {
      std::filesystem::create_symlink(Board, Output);
    } else if (Form == "board hard link") {
      std::filesystem::create_hard_link(Board, Output);
    } else if (Form == "table") {
      Output = Dir + "/sub/../table.txt";
    } else if (Form == "stdin") {
      { std::ofstream(Output) << "typed\n"; }
      Stdin = Output;
    } else if (Form == "dash") {
      Output = "-";
    } else if (Form == "directory") {
      Output = Dir + "/sub";
    } else if (Form == "slash") {
      Output = Dir + "/out.vcd/";
    } else if (Form == "fifo") {
      ASSERT_EQ(mkfifo(Output.c_str(), 0600), 0);
    } else if (Form == "null") {
      std::filesystem::create_symlink("/dev/null", Output);
    } else if (Form == "dangling") {
      std::filesystem::create_symlink(Dir + "/nowhere", Output);
    } else {
      std::filesystem::create_symlink(std::string(BOARDSIM_MODULE_DIR) + "/JorvNmiButtonDxe.so", Output);
    }
    const std::map<std::string, std::string> Before = Snapshot(Work);
    const auto Reports = static_cast<unsigned>(1 + Random() % 3);
    std::string Ids;
    for (unsigned Each = 0; Each < Reports; ++Each) {
      Ids += (Each ? "," : "") + std::string(Random() % 2 ? "0xA001" : "0xFFFF");
    }
    const ProgramRun Run = RunProgram({"--board", Board, "--quiet", "--report", Ids, "--vcd", Output}, Stdin);
    std::map<std::string, std::string> After = Snapshot(Work);
    SCOPED_TRACE("case " + std::to_string(Index) + " (" + Form + ", seed " + std::to_string(Seed) + "): " + Run.Err);
    // A run ends in its verdict: the board boots (0), or halts at a missing message's assertion (5).
    if (Run.Status != 2) {
      ++Accepted[Form];
      EXPECT_TRUE(Run.Status == 0 || Run.Status == 5) << Run.Status;
      EXPECT_TRUE(MayWrite) << "accepted an output it must refuse";
      const std::string Written = ReadFile(Output);
      EXPECT_EQ(Written.rfind("$version jorv-boardsim $end\n", 0), 0u);
      EXPECT_NE(Written.find("$enddefinitions $end\n"), std::string::npos);
      After.erase(std::filesystem::path(Output).lexically_normal().string());
      std::map<std::string, std::string> Kept = Before;
      Kept.erase(std::filesystem::path(Output).lexically_normal().string());
      EXPECT_EQ(After, Kept) << "an input changed, or a temporary was left";
    } else {
      ++Refused[Form];
      EXPECT_EQ(Run.Status, 2);
      EXPECT_EQ(Run.Out, "");
      EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1);
      EXPECT_EQ(Run.Err.rfind("jorv-boardsim: ", 0), 0u);
      EXPECT_EQ(After, Before) << "a refusal changed a file";
    }
  }
  std::filesystem::remove_all(Work);
  unsigned AcceptedCount = 0, RefusedCount = 0;
  for (const auto &[Form, Count] : Accepted) AcceptedCount += Count;
  for (const auto &[Form, Count] : Refused) RefusedCount += Count;
  std::printf("jorv-boardsim output cases: %u (seed %u): accepted %u, refused %u\n", Cases, Seed, AcceptedCount,
              RefusedCount);
  for (const std::string &Form : Forms) {
    std::printf("  %s: accepted %u, refused %u\n", Form.c_str(), Accepted[Form], Refused[Form]);
  }
}

}  // namespace
