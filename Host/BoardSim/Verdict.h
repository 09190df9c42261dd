// SPDX-License-Identifier: MIT
// What a run means for the board: the findings a boot is judged by, the outcome, its one line and
// its exit status. Where an outcome is also one of the QEMU runner's (Tools/Qemu/run-dispatched.sh),
// it has the runner's words and exit status.
#pragma once

#include "BoardRun.h"
#include "Options.h"

#include <string>
#include <vector>

namespace BoardSim {

inline constexpr int ExitBoots = 0;
inline constexpr int ExitFindingsFailed = 1;  // the runner's "findings failed"; also a start that failed
inline constexpr int ExitUsage = 2;
inline constexpr int ExitStoppedAtAssertion = 5;  // the runner's

struct Finding {
  bool Ok = true;
  std::string Text;  // what holds when it is ok, or what went wrong
};

struct Verdict {
  enum class Outcome { Boots, LineSilent, AssertionReported, StartFailed, StoppedAtAssertion };
  Outcome What = Outcome::Boots;
  int ExitStatus = ExitBoots;
  std::string Line;
  std::vector<Finding> Findings;
};

Verdict VerdictOf(const RunResult &Run);
// "boots", "line-silent", "assertion-reported", "start-failed", "stopped-at-assertion"
const char *OutcomeName(Verdict::Outcome What);

// The assumptions that decided the run, each in the board's terms and saying whether the board
// settings gave it or it is the default.
std::vector<std::string> Assumptions(const Board &Setup);

}  // namespace BoardSim
