/*
 * Turns numbers, raw bytes and UTF-16 text into printable strings. Visible and both JsonEscape
 * forms emit printable ASCII only, while Utf8 keeps the characters and re-encodes them. JsonEscape
 * leaves the surrounding quotes to its caller. The functions share no state.
 */
#include "Text.h"

#include <cstdio>

namespace BoardSim {

// Digits is a minimum, not a limit: Hex(0x123, 2) gives "0x123". The buffer fits the prefix and
// all 16 digits of a UINT64.
std::string Hex(UINT64 Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string Visible(std::string_view Bytes) {
  std::string Out;
  for (const char Each : Bytes) {
    const auto Byte = static_cast<unsigned char>(Each);
    switch (Byte) {
      // Doubled, so a backslash followed by n in the input stays distinct from an escaped newline.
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

std::string Utf8(std::u16string_view Text) {
  std::string Out;
  for (size_t At = 0; At < Text.size(); ++At) {
    UINT32 Code = Text[At];
    if (Code >= 0xD800 && Code <= 0xDBFF && At + 1 < Text.size() && Text[At + 1] >= 0xDC00 && Text[At + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of At then consumes the
      // low half.
      Code = 0x10000 + ((Code - 0xD800) << 10) + (UINT32(Text[At + 1]) - 0xDC00);
      ++At;
    } else if (Code >= 0xD800 && Code <= 0xDFFF) {
      // An unpaired surrogate has no valid UTF-8 form, so U+FFFD replaces it.
      Code = 0xFFFD;
    }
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
  return Out;
}

}  // namespace BoardSim
