// SPDX-License-Identifier: MIT
// A run as a logic analyser on the board would record it: an IEEE 1364 value change dump in the
// simulator's time base, for waveform viewers and protocol decoders. A view of the run's
// results; it models nothing of its own.
#pragma once

#include "BoardRun.h"

#include <string>

namespace BoardSim {

// The dump: both TX lines bit by bit, each transmitter's fill level, THRE and TEMT, the values
// written to the diagnostic code and loop marker ports, and the breakpoints, at 1 ns.
std::string ValueChangeDump(const RunResult &Run);

}  // namespace BoardSim
