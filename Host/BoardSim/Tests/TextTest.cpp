// SPDX-License-Identifier: MIT
// Serial bytes made visible, JSON string escaping and number reading: the small pieces every
// report line goes through.
#include "Text.h"

#include <gtest/gtest.h>

using namespace BoardSim;

namespace {

TEST(Text, VisibleShowsEveryControlByte) {
  EXPECT_EQ(Visible("ASSERT x\r\n"), "ASSERT x\\r\\n");
  // The explicit length 10 keeps the bytes after the embedded NUL; built from the bare literal,
  // the string would end after the five bytes before it.
  EXPECT_EQ(Visible(std::string("a\tb\\c\0d\x7F\x80\xFF", 10)), "a\\tb\\\\c\\x00d\\x7F\\x80\\xFF");
  EXPECT_EQ(Visible(" ~"), " ~");
}

TEST(Text, JsonEscapeOfBytes) {
  EXPECT_EQ(JsonEscape(std::string_view("say \"hi\" \\ /")), "say \\\"hi\\\" \\\\ /");
  EXPECT_EQ(JsonEscape(std::string_view("\r\n\t")), "\\r\\n\\t");
  EXPECT_EQ(JsonEscape(std::string_view("\x01\x1F\x7F\xE9", 4)), "\\u0001\\u001F\\u007F\\u00E9");
}

TEST(Text, JsonEscapeOfUtf16UnitsKeepsSurrogatePairs) {
  const std::u16string Text = {u'a', u'"', 0x00E9, 0xD83D, 0xDE00, u'\n'};
  EXPECT_EQ(JsonEscape(std::u16string_view(Text)), "a\\\"\\u00E9\\uD83D\\uDE00\\u000A");
}

TEST(Text, Utf8OfUtf16) {
  EXPECT_EQ(Utf8(u"S1234: NMI"), "S1234: NMI");
  // Two, three and four byte forms in turn; the pair D83D DE00 joins into U+1F600.
  EXPECT_EQ(Utf8(std::u16string{0x00E9, 0x20AC, 0xD83D, 0xDE00}), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // U+FFFD replaces only the unpaired half; the x after it survives.
  EXPECT_EQ(Utf8(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");  // a lone surrogate
}

struct NumberCase {
  const char *Text;
  unsigned Bits;
  UINT64 Value;
  // Empty on success; otherwise Value is 0, so only this text tells a failure from a real zero.
  const char *Problem;
};

TEST(Text, ReadNumber) {
  const NumberCase Cases[] = {
      {"0", 8, 0, ""},
      {"255", 8, 255, ""},
      {"0xff", 8, 255, ""},
      {"0XFF", 8, 255, ""},
      {"256", 8, 0, "does not fit 8 bits"},
      {"0x100", 8, 0, "does not fit 8 bits"},
      {"0xFFFFFFFFFFFFFFFF", 64, 0xFFFFFFFFFFFFFFFF, ""},
      {"0x10000000000000000", 64, 0, "does not fit 64 bits"},
      {"18446744073709551616", 64, 0, "does not fit 64 bits"},
      {"", 8, 0, "is not a number"},
      {"0x", 8, 0, "is not a number"},
      {"12ab", 32, 0, "is not a number"},
      {"-1", 32, 0, "is not a number"},
      {" 1", 32, 0, "is not a number"},
  };
  for (const NumberCase &Case : Cases) {
    const Number Read = ReadNumber(Case.Text, Case.Bits);
    EXPECT_EQ(Read.Problem, Case.Problem) << Case.Text;
    EXPECT_EQ(Read.Value, Case.Value) << Case.Text;
  }
}

TEST(Text, HexDigits) {
  // Without a width, the value is zero-padded to two digits.
  EXPECT_EQ(Hex(0x6), "0x06");
  EXPECT_EQ(Hex(0x3F8, 4), "0x03F8");
  EXPECT_EQ(Hex(0x80000042, 8), "0x80000042");
  EXPECT_EQ(Hex(0x8000000000000009, 16), "0x8000000000000009");
}

}  // namespace
