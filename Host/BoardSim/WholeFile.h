// SPDX-License-Identifier: MIT
// An output file the program writes for the user: there whole, or as it was before; never one of
// the run's inputs.
#pragma once

#include <string>
#include <vector>

namespace BoardSim {

struct NamedInput {
  std::string What;  // "board file"
  std::string Path;
};

// Why Path cannot take the output named What ("VCD file"), before anything is run: it is "-", a
// directory (or written as one, with a trailing slash), something other than a regular file, or
// one of Inputs or standard input, also through a link; empty when it can.
std::string CheckOutputFile(const std::string &What, const std::string &Path, const std::vector<NamedInput> &Inputs);

// Replaces Path (the file a link leads to) with Text whole, or leaves it as it was: empty when it
// worked, else why not. A new file follows the umask; a replaced one keeps its permissions.
std::string WriteWholeFile(const std::string &Path, const std::string &Text);

}  // namespace BoardSim
