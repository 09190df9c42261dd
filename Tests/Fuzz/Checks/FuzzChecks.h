// SPDX-License-Identifier: MIT
// One check per input the driver takes from outside. Each turns arbitrary bytes into a case on a
// fresh simulated platform and firmware, runs the driver on it and returns the first rule the
// driver broke, or an empty string. The fuzzers and the replay of kept inputs share them.
#pragma once

#include "DriverEntryPoints.h"

#include <cstddef>
#include <string>

namespace FuzzChecks {

// The configuration table and the HOB list that ErrorLevelInitialize walks.
std::string CheckHobList(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size);
// The POST-message service's table, strings and statuses as JorvRegisterPostMessage reads them.
std::string CheckPostMessage(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size);
// AsciiSPrint and AsciiVSPrint with %a, %d and %r and any buffer size.
std::string CheckFormatter(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size);
// SerialPortWrite with any buffer while the UARTs change between bursts.
std::string CheckSerialWrite(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size);

// The board simulator's board file, as its reader applies it.
std::string CheckBoardFile(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size);
// The board simulator's POST-message table file.
std::string CheckPostTable(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size);

using CheckFunction = std::string (*)(const DriverEntryPoints &, const UINT8 *, size_t);

struct FuzzTarget {
  const char *Name;  // also the directory of its corpus and regressions
  CheckFunction Check;
};

inline constexpr FuzzTarget FuzzTargets[] = {
    {"HobList", CheckHobList},
    {"PostMessage", CheckPostMessage},
    {"Formatter", CheckFormatter},
    {"SerialWrite", CheckSerialWrite},
    {"BoardFile", CheckBoardFile},
    {"PostTable", CheckPostTable},
};

}  // namespace FuzzChecks
