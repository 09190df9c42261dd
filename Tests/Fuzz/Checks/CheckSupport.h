// SPDX-License-Identifier: MIT
// Small helpers shared by the fuzz checks.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace FuzzChecks {

// The first broken rule, in words; the pieces are streamed one after the other.
template <typename... PIECES>
std::string Failure(const PIECES &...Pieces) {
  std::ostringstream Out;
  (Out << ... << Pieces);
  return Out.str();
}

inline std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// Returns from the enclosing check with the failure when Condition does not hold.
#define FUZZ_REQUIRE(Condition, ...)                      \
  do {                                                    \
    if (!(Condition)) {                                   \
      return ::FuzzChecks::Failure(__VA_ARGS__);          \
    }                                                     \
  } while (false)

}  // namespace FuzzChecks
