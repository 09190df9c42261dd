// SPDX-License-Identifier: MIT
// Small text helpers shared by the annotator and the reports.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <optional>
#include <string>
#include <string_view>

namespace BoardSim {

// "0x06", "0x03F8", "0x80000042": Digits hexadecimal digits, upper case.
std::string Hex(UINT64 Value, int Digits = 2);

// Bytes as readable text: printable ASCII as it is, a backslash doubled, CR, LF and TAB as \r,
// \n and \t, any other byte as \xHH.
std::string Visible(std::string_view Bytes);

// Text as the inside of a JSON string: quotes, backslashes and control characters escaped, bytes
// from 0x80 up as \u00HH (the simulator's texts are bytes, not UTF-8).
std::string JsonEscape(std::string_view Text);

// UTF-16 as the inside of a JSON string: every unit outside printable ASCII as \uXXXX.
std::string JsonEscape(std::u16string_view Text);

// A number written in decimal or with a 0x prefix in hexadecimal, nothing else around it; none
// when the text is not such a number or the value passes Maximum.
std::optional<UINT64> ParseNumber(std::string_view Text, UINT64 Maximum = ~UINT64(0));

// A number of at most Bits bits, or what is wrong with the text: "is not a number" or "does not
// fit 8 bits".
struct Number {
  UINT64 Value = 0;
  std::string Problem;  // empty when Value holds the number
};
Number ReadNumber(std::string_view Text, unsigned Bits);

// One code point as UTF-8, appended to Out.
void AppendUtf8(std::string &Out, UINT32 Code);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view Text);

}  // namespace BoardSim
