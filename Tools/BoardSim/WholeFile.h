// SPDX-License-Identifier: MIT
// An output file the program writes for the user: there whole, or as it was before.
#pragma once

#include <string>

namespace BoardSim {

// Replaces Path with Text whole, or leaves it as it was; empty when it worked, else why not.
std::string WriteWholeFile(const std::string &Path, const std::string &Text);

}  // namespace BoardSim
