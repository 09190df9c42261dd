// Small helpers shared by the fuzz checks.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace FuzzChecks {

// The first broken rule, in words; the parts are streamed one after the other.
template <typename... PARTS>
std::string Failure(const PARTS &...Parts) {
  std::ostringstream Out;
  (Out << ... << Parts);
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
