// SPDX-License-Identifier: MIT
// jorv-boardsim: what the driver does on a given board, without the board.
#include "BoardRun.h"
#include "InputFile.h"
#include "Options.h"
#include "PostTable.h"
#include "Report.h"
#include "Vcd.h"
#include "Verdict.h"
#include "WholeFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

constexpr int ExitStarted = 0;
using BoardSim::ExitUsage;

// What a file or the command line held is echoed escaped, so the refusal stays one line.
int Refuse(const std::string &Problem) {
  std::cerr << "jorv-boardsim: " << BoardSim::Printable(Problem) << "\n";
  return ExitUsage;
}

// What reached standard output is the run's answer: one that did not reach it (a full disk, a closed
// stream) is a failure, told on stderr, and a VCD file written before it stands.
int Finish(int Status, const std::optional<std::string> &Written = std::nullopt) {
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    // The reason is known when this flush met it; a fuller buffer may have met it earlier.
    std::string Reason = errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
    if (!Reason.empty()) {
      Reason[2] = static_cast<char>(std::tolower(static_cast<unsigned char>(Reason[2])));
    }
    std::cerr << "jorv-boardsim: <stdout>: cannot write the report" << Reason
              << (Written ? "; the VCD file " + BoardSim::Printable(*Written) + " was written and stands" : "") << "\n";
    return ExitUsage;
  }
  std::cerr.flush();
  return !std::cerr && Status == ExitStarted ? ExitUsage : Status;
}

// The module builds sit in modules/ beside the program in the build tree.
std::string DefaultModuleDir() {
  std::error_code Failure;
  const std::filesystem::path Program = std::filesystem::read_symlink("/proc/self/exe", Failure);
  return Failure ? std::string("modules") : (Program.parent_path() / "modules").string();
}

}  // namespace

int main(int Count, char **Values) {
  using namespace BoardSim;
  // A build directory configured with board overrides loads its board build unless told otherwise.
  Options Defaults;
  Defaults.Variant = JORV_BOARDSIM_DEFAULT_VARIANT;
  const ParsedOptions Parsed = ParseOptions(std::vector<std::string>(Values + 1, Values + Count), Defaults);
  if (!Parsed.Error.empty()) {
    return Refuse(Parsed.Error);
  }
  const Options &Given = Parsed.Values;
  if (Given.Help) {
    std::cout << UsageText();
    return Finish(ExitStarted);
  }
  if (Given.Version) {
    std::cout << "jorv-boardsim " << JORV_BOARDSIM_VERSION << "\n";
    return Finish(ExitStarted);
  }

  std::optional<PostTable> Table;
  if (Given.PostTablePath) {
    std::string Contents;
    if (std::string Problem = ReadInputFile("POST-message table", *Given.PostTablePath, Contents); !Problem.empty()) {
      return Refuse(Problem);
    }
    Table = ParsePostTable(Contents);
    if (Table->Error) {
      return Refuse(*Given.PostTablePath + ":" + std::to_string(Table->Error->Line) + ": " + Table->Error->Problem);
    }
  }

  const std::string ModulePath = Given.ModuleDir.value_or(DefaultModuleDir()) + "/" + Given.Variant + ".so";
  if (Given.VcdPath) {
    // Everything the run reads, the program itself and standard input included.
    std::vector<NamedInput> Inputs = {{"module", ModulePath}, {"program", "/proc/self/exe"}};
    for (const std::string &Board : Given.BoardPaths) {
      Inputs.push_back({"board file", Board});
    }
    if (Given.PostTablePath) {
      Inputs.push_back({"POST-message table", *Given.PostTablePath});
    }
    if (std::string Problem = CheckOutputFile("VCD file", *Given.VcdPath, Inputs); !Problem.empty()) {
      return Refuse(Problem);
    }
  }
  std::string Error;
  const RunResult Run = RunBoard(Given, Table ? &Table->Messages : nullptr, ModulePath, Error);
  if (!Error.empty()) {
    return Refuse(Error);
  }

  if (Given.VcdPath) {
    const Waveform Dump = ValueChangeDump(Run);
    if (!Dump.Whole) {
      return Refuse("the VCD file " + *Given.VcdPath + " would be larger than " + WaveformLimitText +
                    ", the most a waveform may hold (it reaches " + std::to_string(Dump.ReachedNs) + " ns of the run's " +
                    std::to_string(std::max(Run.SimulatedNs, Dump.ReachedNs)) + " ns): nothing written");
    }
    const std::string Problem = WriteWholeFile(*Given.VcdPath, Dump.Text);
    if (!Problem.empty()) {
      return Refuse("cannot write the VCD file " + *Given.VcdPath + ": " + Problem);
    }
  }

  const std::optional<size_t> TableMessages = Table ? std::optional<size_t>(Table->Messages.size()) : std::nullopt;
  if (Given.Quiet) {
    std::cout << SerialOnly(Run);
  } else if (Given.Format == OutputFormat::Json) {
    std::cout << JsonReport(Given, Run, TableMessages);
  } else {
    std::cout << TextReport(Given, Run, TableMessages);
  }
  // The verdict is the status; a start that failed also says why on stderr.
  const Verdict Judged = VerdictOf(Run);
  if (Judged.What == Verdict::Outcome::StartFailed) {
    std::cerr << "jorv-boardsim: " << Run.StartFailure << "\n";
  }
  return Finish(Judged.ExitStatus, Given.VcdPath);
}
