// SPDX-License-Identifier: MIT
// The three forms of what a run showed: the annotated text report, the same as JSON for
// scripts, and the serial text alone.
#pragma once

#include "BoardRun.h"
#include "Options.h"

#include <optional>
#include <string>

namespace BoardSim {

// TableMessages: how many messages the POST-message table held, none without a table.
std::string TextReport(const Options &Given, const RunResult &Run, std::optional<size_t> TableMessages);
std::string JsonReport(const Options &Given, const RunResult &Run, std::optional<size_t> TableMessages);
// COM1's bytes as sent; COM2's too, under headers, when they differ.
std::string SerialOnly(const RunResult &Run);

// One access as the trace shows it: "out8 0x004E <- 0x07   Super I/O: select register 0x07 ...".
std::string TraceLine(const AnnotatedAccess &Line);

}  // namespace BoardSim
