// SPDX-License-Identifier: MIT
#include "Text.h"

#include <cstdio>

namespace BoardSim {

// Turns numbers, raw bytes and UTF-16 into text that can be printed or placed inside a JSON
// string, and reads numbers back out of text. The functions keep no state and can be called in any
// order. The UTF-16 escape leans on the byte escape for printable characters, the checked number
// reader on the plain parser, and the UTF-16 conversion on the one-code-point encoder. Failures
// come back as an empty optional or a problem text, without an exception of their own.
std::string Hex(UINT64 Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string Visible(std::string_view Bytes) {
  std::string Out;
  for (const char Each : Bytes) {
    // Plain char may be signed: without the cast a byte such as 0xE9 would be negative, miss the
    // range tests below and print with leading FFs.
    const auto Byte = static_cast<unsigned char>(Each);
    switch (Byte) {
      case '\\':
        Out += "\\\\";
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\t':
        Out += "\\t";
        break;
      default:
        if (Byte >= 0x20 && Byte < 0x7F) {
          Out.push_back(Each);
        } else {
          char Code[8];
          std::snprintf(Code, sizeof(Code), "\\x%02X", Byte);
          Out += Code;
        }
    }
  }
  return Out;
}

std::string JsonEscape(std::string_view Text) {
  std::string Out;
  for (const char Each : Text) {
    const auto Byte = static_cast<unsigned char>(Each);
    switch (Byte) {
      case '"':
        Out += "\\\"";
        break;
      case '\\':
        Out += "\\\\";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\t':
        Out += "\\t";
        break;
      default:
        if (Byte < 0x20 || Byte >= 0x7F) {
          char Code[8];
          std::snprintf(Code, sizeof(Code), "\\u%04X", Byte);
          Out += Code;
        } else {
          Out.push_back(Each);
        }
    }
  }
  return Out;
}

std::string JsonEscape(std::u16string_view Text) {
  std::string Out;
  for (const char16_t Unit : Text) {
    if (Unit >= 0x20 && Unit < 0x7F) {
      Out += JsonEscape(std::string_view(std::string(1, static_cast<char>(Unit))));
    } else {
      char Code[8];
      std::snprintf(Code, sizeof(Code), "\\u%04X", static_cast<unsigned>(Unit));
      Out += Code;
    }
  }
  return Out;
}

std::optional<UINT64> ParseNumber(std::string_view Text, UINT64 Maximum) {
  unsigned Base = 10;
  // A bare "0x" is too short for the prefix; it stays decimal and fails at the x.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Text.remove_prefix(2);
  }
  if (Text.empty()) {
    return std::nullopt;
  }
  UINT64 Value = 0;
  for (const char Each : Text) {
    unsigned Digit = 0;
    if (Each >= '0' && Each <= '9') {
      Digit = unsigned(Each - '0');
    } else if (Base == 16 && Each >= 'a' && Each <= 'f') {
      Digit = unsigned(Each - 'a') + 10;
    } else if (Base == 16 && Each >= 'A' && Each <= 'F') {
      Digit = unsigned(Each - 'A') + 10;
    } else {
      return std::nullopt;
    }
    // Tested before multiplying, so Value never wraps. With a Maximum of 255, "255" arrives with
    // 25 <= (255 - 5) / 10 = 25 and passes; "256" has 25 > (255 - 6) / 10 = 24 and is refused.
    if (Value > (Maximum - Digit) / Base) {
      return std::nullopt;
    }
    Value = Value * Base + Digit;
  }
  return Value;
}

Number ReadNumber(std::string_view Text, unsigned Bits) {
  // A shift by 64 is undefined, so the full width has its own case; 8 bits give 255.
  const UINT64 Maximum = Bits >= 64 ? ~UINT64(0) : (UINT64(1) << Bits) - 1;
  if (const auto Value = ParseNumber(Text, Maximum)) {
    return {*Value, ""};
  }
  // Digits of the right kind that only overflow: too large rather than not a number.
  std::string_view Digits = Text;
  const bool Hexadecimal = Digits.size() > 2 && Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X');
  if (Hexadecimal) {
    Digits.remove_prefix(2);
  }
  bool Numeral = !Digits.empty();
  for (const char Each : Digits) {
    const bool Decimal = Each >= '0' && Each <= '9';
    const bool Letter = (Each >= 'a' && Each <= 'f') || (Each >= 'A' && Each <= 'F');
    Numeral = Numeral && (Decimal || (Hexadecimal && Letter));
  }
  // For 8 bits "300" does not fit, while "12a", "0x" and an empty text are not numbers.
  return {0, Numeral ? "does not fit " + std::to_string(Bits) + " bits" : "is not a number"};
}

// The lead byte's top bits tell the length and each further byte carries six bits: U+20AC becomes
// E2 82 AC. Surrogates are not looked for here; Utf8 replaces lone ones before calling.
void AppendUtf8(std::string &Out, UINT32 Code) {
  if (Code < 0x80) {
    Out.push_back(static_cast<char>(Code));
  } else if (Code < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else if (Code < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  }
}

std::string Utf8(std::u16string_view Text) {
  std::string Out;
  for (size_t At = 0; At < Text.size(); ++At) {
    UINT32 Code = Text[At];
    if (Code >= 0xD800 && Code <= 0xDBFF && At + 1 < Text.size() && Text[At + 1] >= 0xDC00 && Text[At + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is then skipped, or
      // it would be taken for a lone surrogate.
      Code = 0x10000 + ((Code - 0xD800) << 10) + (UINT32(Text[At + 1]) - 0xDC00);
      ++At;
    } else if (Code >= 0xD800 && Code <= 0xDFFF) {
      Code = 0xFFFD;
    }
    AppendUtf8(Out, Code);
  }
  return Out;
}

}  // namespace BoardSim
