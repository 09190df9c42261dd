// SPDX-License-Identifier: MIT
// Reading a file the user names (a board file, a POST-message table): a regular file of a sane
// size only, read with a bounded read, so a directory, a device or an endless file is refused at
// once instead of read as empty or without end.
#pragma once

#include <string>

namespace BoardSim {

inline constexpr size_t InputFileLimit = 1024 * 1024;  // 1 MiB
inline constexpr const char *InputFileLimitText = "1 MiB";

// Reads Path into Contents. What names the file in the problem ("board file"); the problem names
// the path: "PATH: not a regular file (a directory)". Empty when Contents holds the whole file.
std::string ReadInputFile(const std::string &What, const std::string &Path, std::string &Contents);

// Text echoed from a file or a command line, every byte outside printable ASCII as \xNN, so a
// refusal stays one readable line whatever the file held.
std::string Printable(const std::string &Text);

}  // namespace BoardSim
