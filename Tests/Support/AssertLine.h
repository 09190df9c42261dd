// The one line a failed assertion leaves on each serial line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

// Text is exactly "ASSERT [JorvNmiButtonDxe] <File>(<decimal line>): <Expression>\r\n".
inline ::testing::AssertionResult IsAssertLine(const std::string &Text, const std::string &File,
                                               const std::string &Expression) {
  const std::string Prefix = "ASSERT [JorvNmiButtonDxe] " + File + "(";
  const std::string Suffix = "): " + Expression + "\r\n";
  const auto Failure = [&] {
    return ::testing::AssertionFailure() << "\"" << ::testing::PrintToString(Text) << "\" is not the line \"" << Prefix
                                         << "<line>" << Suffix << "\"";
  };
  if (Text.size() <= Prefix.size() + Suffix.size() || Text.compare(0, Prefix.size(), Prefix) != 0 ||
      Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) != 0) {
    return Failure();
  }
  const std::string Line = Text.substr(Prefix.size(), Text.size() - Prefix.size() - Suffix.size());
  if (!std::all_of(Line.begin(), Line.end(), [](char Digit) { return std::isdigit(static_cast<unsigned char>(Digit)); })) {
    return Failure();
  }
  return ::testing::AssertionSuccess();
}
