// SPDX-License-Identifier: MIT
// The board simulator's POST-message table reader, given any bytes as the file's contents: a
// table it accepts holds only messages the driver's copy can carry, each from a line of the file
// in file order; a table it refuses holds no message and names a line of the file.
//
// Input: the table file's contents as they are.
#include "FuzzChecks.h"

#include "PostTable.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace FuzzChecks {

std::string CheckPostTable(const DriverEntryPoints &, const UINT8 *Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char *>(Data), Size);
  const size_t Lines =
      static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) + (Text.empty() || Text.back() == '\n' ? 0 : 1);
  const BoardSim::PostTable Table = BoardSim::ParsePostTable(Text);
  if (Table.Error) {
    if (!Table.Messages.empty()) {
      return "a refused table still holds messages";
    }
    if (Table.Error->Line == 0 || Table.Error->Line > Lines) {
      return "the refusal names line " + std::to_string(Table.Error->Line) + " of " + std::to_string(Lines);
    }
    return Table.Error->Problem.empty() ? "a refusal that says nothing" : "";
  }
  unsigned Previous = 0;
  for (const BoardSim::PostMessage &Message : Table.Messages) {
    if (Message.IdText.size() > BoardSim::PostIdTextMaximum) {
      return "a catalogue ID of more than 8 characters accepted";
    }
    if (Message.Line <= Previous || Message.Line > Lines) {
      return "a message from line " + std::to_string(Message.Line) + " after line " + std::to_string(Previous) +
             " of " + std::to_string(Lines);
    }
    Previous = Message.Line;
  }
  return "";
}

}  // namespace FuzzChecks
