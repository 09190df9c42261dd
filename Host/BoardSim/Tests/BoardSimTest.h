// SPDX-License-Identifier: MIT
// Shared by the board simulator's tests: a board run in-process from a command line, the program
// run as a user runs it, and the hardware contract's port sequences.
#pragma once

#include "BoardRun.h"
#include "Options.h"
#include "PortBus.h"
#include "PortTraces.h"
#include "PostTable.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace BoardSimTests {

using Sim::In32;
using Sim::In8;
using Sim::Out32;
using Sim::Out8;
using Sim::Trace;

// --- Boards run in-process ---

inline BoardSim::RunResult RunWith(const std::vector<std::string> &Arguments,
                                   const std::vector<BoardSim::PostMessage> *Table = nullptr) {
  const BoardSim::ParsedOptions Parsed = BoardSim::ParseOptions(Arguments);
  EXPECT_EQ(Parsed.Error, "");
  std::string Error;
  BoardSim::RunResult Run = BoardSim::RunBoard(
      Parsed.Values, Table, std::string(BOARDSIM_MODULE_DIR) + "/" + Parsed.Values.Variant + ".so", Error);
  EXPECT_EQ(Error, "");
  return Run;
}

// The accesses of one phase (0 is the start), without their meanings.
inline Trace AccessesOf(const BoardSim::RunResult &Run, size_t Phase) {
  Trace Accesses;
  for (const BoardSim::AnnotatedAccess &Line : Run.Accesses) {
    if (Line.Phase == Phase) {
      Accesses.insert(Accesses.end(), Line.Repeat, Line.Access);
    }
  }
  return Accesses;
}

inline std::vector<std::string> CallsOf(const BoardSim::RunResult &Run, size_t Phase) {
  std::vector<std::string> Texts;
  for (const BoardSim::CallRecord &Call : Run.Calls) {
    if (Call.Phase == Phase) {
      Texts.push_back(Call.Text);
    }
  }
  return Texts;
}

#define EXPECT_SAME_TRACE(Actual, Expected) EXPECT_EQ(::Sim::CompareTraces((Actual), (Expected)), "")

// --- The hardware contract's sequences ---
using namespace Contract;

// --- The program run as a user runs it ---

struct ProgramRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string ShellQuoted(const std::string &Text) {
  std::string Quoted = "'";
  for (const char Each : Text) {
    Quoted += Each == '\'' ? std::string("'\\''") : std::string(1, Each);
  }
  return Quoted + "'";
}

inline std::string ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Contents;
  Contents << File.rdbuf();
  return Contents.str();
}

// A file of its own for a test, removed when the test's object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string &Contents = "") {
    char Name[] = "/tmp/boardsim-test-XXXXXX";
    const int File = mkstemp(Name);
    Path_ = Name;
    if (File >= 0) {
      if (!Contents.empty()) {
        EXPECT_EQ(write(File, Contents.data(), Contents.size()), static_cast<ssize_t>(Contents.size()));
      }
      close(File);
    }
  }
  ~TemporaryFile() { std::remove(Path_.c_str()); }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  const std::string &Path() const { return Path_; }

 private:
  std::string Path_;
};

// The program (another copy of it, when given) with standard input from Stdin.
inline ProgramRun RunProgram(const std::vector<std::string> &Arguments, const std::string &Stdin = "/dev/null",
                             const std::string &Program = BOARDSIM_PROGRAM) {
  TemporaryFile Out;
  TemporaryFile Err;
  std::string Command = ShellQuoted(Program);
  for (const std::string &Argument : Arguments) {
    Command += " " + ShellQuoted(Argument);
  }
  Command += " <" + ShellQuoted(Stdin) + " >" + ShellQuoted(Out.Path()) + " 2>" + ShellQuoted(Err.Path());
  const int Raw = std::system(Command.c_str());
  ProgramRun Run;
  Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Run.Out = ReadFile(Out.Path());
  Run.Err = ReadFile(Err.Path());
  return Run;
}

inline std::string Example(const char *Name) { return std::string(BOARDSIM_EXAMPLES) + "/" + Name; }

}  // namespace BoardSimTests
