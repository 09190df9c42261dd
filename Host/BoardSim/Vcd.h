// SPDX-License-Identifier: MIT
// A run as a logic analyser on the board would record it: an IEEE 1364 value change dump in the
// simulator's time base, for waveform viewers and protocol decoders. A view of the run's
// results; it models nothing of its own.
#pragma once

#include "BoardRun.h"

#include <string>

namespace BoardSim {

// The most a dump may hold: past it the program refuses to write one.
inline constexpr size_t WaveformLimit = 64u << 20;
inline constexpr const char *WaveformLimitText = "64 MiB";

struct Waveform {
  std::string Text;     // the dump, or as much of it as fits the limit
  bool Whole = true;    // false: the run's dump would be larger than the limit
  UINT64 ReachedNs = 0; // the time of the last change that fits
};

// The dump: both TX lines bit by bit, each transmitter's fill level, THRE and TEMT, the values
// written to the diagnostic code and loop marker ports, and the breakpoints, at 1 ns. It is
// written as it goes, in time order, and stops at Limit bytes: it never holds more than that.
Waveform ValueChangeDump(const RunResult &Run, size_t Limit = WaveformLimit);

}  // namespace BoardSim
