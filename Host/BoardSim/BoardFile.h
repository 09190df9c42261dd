// SPDX-License-Identifier: MIT
// The board-file reader (the contents' reader, ApplyBoardText, is in Options.h).
#pragma once

#include "Options.h"

#include <string>

namespace BoardSim {

// The board file at Path read and applied to Target: what is wrong with it, or empty.
std::string ApplyBoardFile(Options &Target, const std::string &Path);

}  // namespace BoardSim
