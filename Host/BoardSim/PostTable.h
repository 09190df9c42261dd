// SPDX-License-Identifier: MIT
// The POST-message table file: one message a line, six comma-separated fields
//   ID, type, attribute, catalogue ID, text, text tail
// ID and type are 32-bit numbers, the attribute an 8-bit one (decimal, or hexadecimal with 0x);
// the three texts are in double quotes, UTF-8, with the escapes \" \\ \n \r \t and \uXXXX. Blank
// lines and lines whose first non-blank character is # are ignored.
#pragma once

#include "Firmware/PostMessageService.h"

#include <Uefi/UefiBaseTypes.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BoardSim {

// A message as the simulated POST-message service serves it, and the line of the file that gives it.
struct PostMessage : Sim::PostMessageService::Message {
  unsigned Line = 0;
};

// The longest catalogue ID the driver's copy holds, in characters.
inline constexpr size_t PostIdTextMaximum = 8;

struct PostTableError {
  unsigned Line = 0;
  std::string Problem;
};

struct PostTable {
  std::vector<PostMessage> Messages;
  std::optional<PostTableError> Error;  // the first problem; Messages is empty then
};

PostTable ParsePostTable(std::string_view Contents);

}  // namespace BoardSim
