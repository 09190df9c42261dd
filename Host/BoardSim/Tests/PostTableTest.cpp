// SPDX-License-Identifier: MIT
// The POST-message table file: what a good file yields field by field, and for each kind of
// malformed line the line number and the problem, with no messages at all.
#include "BoardSimTest.h"

using BoardSim::ParsePostTable;
using BoardSim::PostTable;

namespace {

TEST(PostTableFile, FieldsCommentsEscapesAndLineNumbers) {
  // The sample starts with a UTF-8 byte order mark, which must not spoil the comment sign after
  // it. It mixes LF and CR LF endings, and its last line has no ending at all.
  const PostTable Table = ParsePostTable(
      "\xEF\xBB\xBF# ID, type, attribute, catalogue ID, text, text tail\n"
      "\n"
      "0xA001, 5, 0x5A, \"S1234\", \"NMI button \", \"pressed\"\r\n"
      "   # indented comment\n"
      "4294967295,0xFFFFFFFF,255,\"ABCDEFGH\",\"\",\"\"\n"
      "  7 ,  0x2 , 0 , \"\" , \"say \\\"hi\\\" \\\\ \\t\\r\\n\" , \"caf\xC3\xA9 \\u00E9 \xF0\x9F\x98\x80\"");
  // The details after << are evaluated only when the assertion fails, which is when Error holds a
  // value to read.
  ASSERT_FALSE(Table.Error) << Table.Error->Line << ": " << Table.Error->Problem;
  ASSERT_EQ(Table.Messages.size(), 3u);

  const BoardSim::PostMessage &First = Table.Messages[0];
  EXPECT_EQ(First.Line, 3u);
  EXPECT_EQ(First.MessageId, 0xA001u);
  EXPECT_EQ(First.MessageType, 5u);
  EXPECT_EQ(First.Attribute, 0x5A);
  EXPECT_EQ(First.IdText, u"S1234");
  // Blanks inside the quotes belong to the text: the space after "button" is what separates it
  // from the tail.
  EXPECT_EQ(First.Text, u"NMI button ");
  EXPECT_EQ(First.TextTail, u"pressed");

  const BoardSim::PostMessage &Largest = Table.Messages[1];
  EXPECT_EQ(Largest.Line, 5u);
  // The file gives the ID in decimal and the type in hexadecimal, and both are the largest value
  // of 32 bits.
  EXPECT_EQ(Largest.MessageId, 0xFFFFFFFFu);
  EXPECT_EQ(Largest.MessageType, 0xFFFFFFFFu);
  EXPECT_EQ(Largest.Attribute, 0xFF);
  EXPECT_EQ(Largest.IdText, u"ABCDEFGH");  // eight characters fill the driver's copy exactly
  EXPECT_EQ(Largest.Text, u"");
  EXPECT_EQ(Largest.TextTail, u"");

  const BoardSim::PostMessage &Escaped = Table.Messages[2];
  EXPECT_EQ(Escaped.Line, 6u);
  EXPECT_EQ(Escaped.MessageId, 7u);
  EXPECT_EQ(Escaped.MessageType, 2u);
  EXPECT_EQ(Escaped.IdText, u"");
  EXPECT_EQ(Escaped.Text, u"say \"hi\" \\ \t\r\n");
  EXPECT_EQ(Escaped.TextTail, (std::u16string{u'c', u'a', u'f', 0x00E9, u' ', 0x00E9, u' ', 0xD83D, 0xDE00}));
}

TEST(PostTableFile, EmptyFileIsAnEmptyTable) {
  // Having no messages is not an error, so an empty result alone does not tell a caller that
  // parsing failed; Error does.
  const PostTable Table = ParsePostTable("# nothing yet\n\n");
  EXPECT_FALSE(Table.Error);
  EXPECT_TRUE(Table.Messages.empty());
}

struct MalformedCase {
  const char *Name;
  const char *Contents;
  unsigned Line;
  const char *Problem;

  friend void PrintTo(const MalformedCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class MalformedTable : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTable, NamesTheLineAndTheProblemAndYieldsNothing) {
  const PostTable Table = ParsePostTable(GetParam().Contents);
  // The lines below look inside Error, so the test must stop here when there is none.
  ASSERT_TRUE(Table.Error);
  EXPECT_EQ(Table.Error->Line, GetParam().Line);
  EXPECT_EQ(Table.Error->Problem, GetParam().Problem);
  EXPECT_TRUE(Table.Messages.empty());
}

// Which problem is named depends on the order of the checks. "1, 5, 0," has an empty fourth field
// and is told that the catalogue ID is missing, while five good fields are told their count. The
// number cases sit just past the limit: 256 for 8 bits, 0x100000000 for 32. In the UTF-8 cases
// 0xFF can never start a sequence, 0xC3 lacks its second byte, and 0xC0 0xAF is a two-byte
// spelling of "/", which fits in one.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedTable,
    ::testing::Values(
        MalformedCase{"TooFewFields", "1, 5, 0, \"A\", \"b\"", 1,
                      "expected 6 fields (ID, type, attribute, catalogue ID, text, text tail), found 5"},
        MalformedCase{"OnlyAnId", "0x10", 1,
                      "expected 6 fields (ID, type, attribute, catalogue ID, text, text tail), found 1"},
        MalformedCase{"TooManyFields", "1, 5, 0, \"A\", \"b\", \"c\", \"d\"", 1, "more than 6 fields"},
        MalformedCase{"TrailingComma", "1, 5, 0,", 1, "catalogue ID is missing"},
        MalformedCase{"EmptyId", " , 5, 0, \"A\", \"b\", \"c\"", 1, "ID is missing"},
        MalformedCase{"IdNotANumber", "0xZZ, 5, 0, \"A\", \"b\", \"c\"", 1, "ID \"0xZZ\" is not a number"},
        MalformedCase{"NegativeType", "1, -5, 0, \"A\", \"b\", \"c\"", 1, "type \"-5\" is not a number"},
        MalformedCase{"TypePast32Bits", "1, 0x100000000, 0, \"A\", \"b\", \"c\"", 1,
                      "type \"0x100000000\" does not fit 32 bits"},
        MalformedCase{"AttributePast8Bits", "1, 5, 256, \"A\", \"b\", \"c\"", 1, "attribute \"256\" does not fit 8 bits"},
        MalformedCase{"UnquotedText", "1, 5, 0, A, \"b\", \"c\"", 1, "catalogue ID: must be in double quotes"},
        MalformedCase{"UnterminatedString", "1, 5, 0, \"A\", \"b\", \"c", 1, "text tail: the closing double quote is missing"},
        MalformedCase{"TextAfterClosingQuote", "1, 5, 0, \"A\"x, \"b\", \"c\"", 1,
                      "catalogue ID: unexpected text after the closing double quote"},
        MalformedCase{"UnknownEscape", "1, 5, 0, \"A\", \"\\q\", \"c\"", 1, "text: unknown escape \\q"},
        MalformedCase{"ShortUnicodeEscape", "1, 5, 0, \"A\", \"\\u12\", \"c\"", 1, "text: \\u needs four hexadecimal digits"},
        MalformedCase{"NulCharacter", "1, 5, 0, \"A\", \"b\\u0000c\", \"c\"", 1,
                      "text: a NUL character would end the string early"},
        MalformedCase{"RawTab", "1, 5, 0, \"A\", \"b\tc\", \"c\"", 1,
                      "text: control character 0x09 in the text (write it as an escape)"},
        MalformedCase{"NotUtf8", "1, 5, 0, \"A\", \"\xFF\", \"c\"", 1, "text: not UTF-8 (byte 0xFF)"},
        MalformedCase{"CutUtf8", "1, 5, 0, \"A\", \"\xC3\", \"c\"", 1,
                      "text: not UTF-8 (byte 0xC3 starts a sequence that is cut short)"},
        MalformedCase{"OverlongUtf8", "1, 5, 0, \"A\", \"\xC0\xAF\", \"c\"", 1,
                      "text: not UTF-8 (an overlong or out-of-range sequence)"},
        // The driver copies the catalogue ID into room for eight characters.
        MalformedCase{"CatalogueIdOfNine", "1, 5, 0, \"ABCDEFGHI\", \"b\", \"c\"", 1,
                      "catalogue ID has 9 characters; at most 8 fit"},
        // The first bad line is named after good lines and comments, and the good lines are dropped.
        MalformedCase{"ThirdLineAfterGoodOnes", "# header\n0xA001, 5, 0x5A, \"S1234\", \"a\", \"b\"\n1, 2, 0x1FF, \"X\", \"y\", \"z\"\n",
                      3, "attribute \"0x1FF\" does not fit 8 bits"}),
    [](const ::testing::TestParamInfo<MalformedCase> &Info) { return std::string(Info.param.Name); });

}  // namespace
