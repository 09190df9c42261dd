// SPDX-License-Identifier: MIT
// The one line a failed assertion leaves on each serial line, and readable forms of serial text
// that carries such lines.
#pragma once

#include <gtest/gtest.h>

#include <Uefi/UefiBaseTypes.h>

#include <algorithm>
#include <cctype>
#include <regex>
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

// The line with its line number as given, digits or "#".
inline std::string AssertLineAt(const std::string &File, const std::string &Line, const std::string &Expression) {
  return "ASSERT [JorvNmiButtonDxe] " + File + "(" + Line + "): " + Expression + "\r\n";
}

// The line at a known line of its source.
inline std::string AssertLine(const std::string &File, UINTN Line, const std::string &Expression) {
  return AssertLineAt(File, std::to_string(Line), Expression);
}

// The line as MaskLineNumbers leaves it, its line number shown as "#".
inline std::string Assertion(const std::string &File, const std::string &Expression) {
  return AssertLineAt(File, "#", Expression);
}

// Serial text with the decimal line number of every assertion line replaced by "#", so that
// expectations do not move with the code; anything else stays byte for byte.
inline std::string MaskLineNumbers(const std::string &Serial) {
  static const std::regex Line(R"(ASSERT \[JorvNmiButtonDxe\] ([^\r\n()]+)\([1-9][0-9]*\): )");
  return std::regex_replace(Serial, Line, "ASSERT [JorvNmiButtonDxe] $1(#): ");
}

// How often Part stands in Text, overlapping runs counted each.
inline size_t CountOf(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++Count;
  }
  return Count;
}
