// SPDX-License-Identifier: MIT
// The option table as the command line and the board-file reader share it.
#pragma once

#include "Options.h"

#include <string>

namespace BoardSim {

using Handler = std::string (*)(Options &, const std::string &);

struct OptionSpec {
  const char *Name;
  const char *Argument;  // nullptr: a flag without a value
  const char *Help;
  Handler Apply;
  bool BoardSetting;  // a board file may set it: it says what the board is, not what to do with it
};

// The option of that name ("--cmos"), or null.
const OptionSpec *FindSpec(const std::string &Name);

// "cmos, sio-activate, ..., post-table": the board settings' names as a file writes them.
std::string BoardSettingNames();

}  // namespace BoardSim
