// SPDX-License-Identifier: MIT
#include "PostTable.h"

#include "Text.h"

namespace BoardSim {

namespace {

// In file order. ParseLine uses the index both to name a field in its problems and to tell numbers
// (0 to 2) from texts (3 to 5). Its messages spell out the count of 6, so a new field means
// changing them too.
constexpr const char *FieldNames[] = {"ID", "type", "attribute", "catalogue ID", "text", "text tail"};
constexpr size_t FieldCount = sizeof(FieldNames) / sizeof(FieldNames[0]);
// Widths of the three numeric fields, by the same index. They match the types ParseLine casts to
// at its end, so those casts lose nothing.
constexpr unsigned FieldBits[] = {32, 32, 8};

// The carriage return counts as blank because ParsePostTable splits at line feeds only, which
// leaves one at the end of each CRLF line.
bool Blank(char Each) { return Each == ' ' || Each == '\t' || Each == '\r'; }

// A cursor that only moves forward over one line. It holds a view, so the text must outlive the
// reader. Peek does no bounds check: callers test AtEnd first.
class LineReader {
 public:
  explicit LineReader(std::string_view Line) : Line_(Line) {}

  void SkipBlanks() {
    while (At_ < Line_.size() && Blank(Line_[At_])) {
      ++At_;
    }
  }
  bool AtEnd() const { return At_ >= Line_.size(); }
  char Peek() const { return Line_[At_]; }
  void Skip() { ++At_; }

  // Up to the next comma or the end, without trailing blanks.
  std::string_view Bare() {
    // Leaves the cursor on the comma for ParseLine to consume. For "12 ,5" it returns "12"; an
    // empty field returns an empty view.
    const size_t Start = At_;
    while (At_ < Line_.size() && Line_[At_] != ',') {
      ++At_;
    }
    size_t End = At_;
    while (End > Start && Blank(Line_[End - 1])) {
      --End;
    }
    return Line_.substr(Start, End - Start);
  }

  // A quoted string at the cursor, decoded to UTF-16; the problem in words when it is malformed.
  std::string Quoted(std::u16string &Out) {
    // On success the cursor is just past the closing quote. Characters are appended to Out as they
    // are decoded, so after a problem it may hold part of the text.
    if (AtEnd() || Peek() != '"') {
      return "must be in double quotes";
    }
    Skip();
    while (!AtEnd()) {
      // Plain char may be signed, which would make bytes from 0x80 up negative and defeat the
      // comparisons below.
      const auto Byte = static_cast<unsigned char>(Line_[At_++]);
      if (Byte == '"') {
        return "";
      }
      UINT32 Code = Byte;
      if (Byte == '\\') {
        if (AtEnd()) {
          // A backslash ends the line: this leaves the loop, and the missing quote is reported.
          break;
        }
        const char Escape = Line_[At_++];
        switch (Escape) {
          case '"':
          case '\\':
            Code = static_cast<UINT32>(Escape);
            break;
          case 'n':
            Code = '\n';
            break;
          case 'r':
            Code = '\r';
            break;
          case 't':
            Code = '\t';
            break;
          case 'u': {
            // Near the end of the line substr returns fewer than four characters, which the size
            // test then refuses.
            const std::string_view Digits = Line_.substr(At_, 4);
            const auto Value = Digits.size() == 4 ? ParseNumber("0x" + std::string(Digits)) : std::nullopt;
            if (!Value) {
              return "\\u needs four hexadecimal digits";
            }
            At_ += 4;
            Code = static_cast<UINT32>(*Value);
            break;
          }
          default:
            return std::string("unknown escape \\") + Escape;
        }
      } else if (Byte >= 0x80) {
        const std::string Problem = Utf8Sequence(Byte, Code);
        if (!Problem.empty()) {
          return Problem;
        }
      } else if (Byte < 0x20) {
        return "control character " + Hex(Byte) + " in the text (write it as an escape)";
      }
      if (Code == 0) {
        return "a NUL character would end the string early";
      }
      // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and
      // 0xDE00.
      if (Code >= 0x10000) {
        Code -= 0x10000;
        Out.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
        Out.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
      } else {
        Out.push_back(static_cast<char16_t>(Code));
      }
    }
    return "the closing double quote is missing";
  }

 private:
  // The rest of a UTF-8 sequence whose first byte was Lead.
  std::string Utf8Sequence(unsigned char Lead, UINT32 &Code) {
    // Minimum is the smallest code point that needs this length; the check at the end uses it to
    // refuse overlong forms.
    size_t Continuations = 0;
    UINT32 Minimum = 0;
    if ((Lead & 0xE0) == 0xC0) {
      Continuations = 1, Code = Lead & 0x1Fu, Minimum = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
      Continuations = 2, Code = Lead & 0x0Fu, Minimum = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
      Continuations = 3, Code = Lead & 0x07u, Minimum = 0x10000;
    } else {
      return "not UTF-8 (byte " + Hex(Lead) + ")";
    }
    for (size_t Each = 0; Each < Continuations; ++Each) {
      if (AtEnd() || (static_cast<unsigned char>(Peek()) & 0xC0) != 0x80) {
        return "not UTF-8 (byte " + Hex(Lead) + " starts a sequence that is cut short)";
      }
      // Each byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
      Code = (Code << 6) | (static_cast<unsigned char>(Line_[At_++]) & 0x3Fu);
    }
    // Refuses, for example, C0 AF (0x2F in two bytes), ED A0 80 (the surrogate 0xD800) and F4 90
    // 80 80 (0x110000).
    if (Code < Minimum || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
      return "not UTF-8 (an overlong or out-of-range sequence)";
    }
    return "";
  }

  std::string_view Line_;
  size_t At_ = 0;
};

// One message line; the problem in words when it is malformed.
std::string ParseLine(std::string_view Line, PostMessage &Message) {
  LineReader Reader(Line);
  UINT64 Numbers[3] = {};
  std::u16string *Texts[] = {&Message.IdText, &Message.Text, &Message.TextTail};
  // Tells a trailing comma from a short line: "1,2," reports that the attribute is missing, "1,2"
  // that 2 fields were found.
  bool AfterComma = false;
  for (size_t Field = 0; Field < FieldCount; ++Field) {
    Reader.SkipBlanks();
    const std::string Name = FieldNames[Field];
    if (Reader.AtEnd()) {
      if (AfterComma) {
        return Name + " is missing";
      }
      return "expected 6 fields (ID, type, attribute, catalogue ID, text, text tail), found " + std::to_string(Field);
    }
    if (Field < 3) {
      const std::string_view Token = Reader.Bare();
      if (Token.empty()) {
        return Name + " is missing";
      }
      const Number Value = ReadNumber(Token, FieldBits[Field]);
      if (!Value.Problem.empty()) {
        return Name + " \"" + std::string(Token) + "\" " + Value.Problem;
      }
      Numbers[Field] = Value.Value;
    } else {
      const std::string Problem = Reader.Quoted(*Texts[Field - 3]);
      if (!Problem.empty()) {
        return Name + ": " + Problem;
      }
      // Quoted stops right after its quote, so only blanks may stand before the comma or the end.
      Reader.SkipBlanks();
      if (!Reader.AtEnd() && Reader.Peek() != ',') {
        return Name + ": unexpected text after the closing double quote";
      }
    }
    if (!Reader.AtEnd()) {
      // Even a bare comma after the sixth field is refused.
      if (Field + 1 == FieldCount) {
        return "more than 6 fields";
      }
      Reader.Skip();  // the comma
      AfterComma = true;
    } else {
      AfterComma = false;
    }
  }
  Message.MessageId = static_cast<UINT32>(Numbers[0]);
  Message.MessageType = static_cast<UINT32>(Numbers[1]);
  Message.Attribute = static_cast<UINT8>(Numbers[2]);
  // Counts UTF-16 units, so a character beyond U+FFFF uses two of the eight.
  if (Message.IdText.size() > PostIdTextMaximum) {
    return "catalogue ID has " + std::to_string(Message.IdText.size()) + " characters; at most " +
           std::to_string(PostIdTextMaximum) + " fit";
  }
  return "";
}

}  // namespace

// Stops at the first malformed line and drops the messages already read. Empty contents give an
// empty table without an error.
PostTable ParsePostTable(std::string_view Contents) {
  PostTable Table;
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (Contents.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
    Contents.remove_prefix(ByteOrderMark.size());
  }
  unsigned Number = 0;
  size_t Start = 0;
  while (Start < Contents.size()) {
    size_t End = Contents.find('\n', Start);
    if (End == std::string_view::npos) {
      End = Contents.size();
    }
    const std::string_view Line = Contents.substr(Start, End - Start);
    Start = End + 1;
    // Counted before blank and comment lines are skipped, so the number matches the line in the
    // file.
    ++Number;
    const size_t First = Line.find_first_not_of(" \t\r");
    if (First == std::string_view::npos || Line[First] == '#') {
      continue;
    }
    PostMessage Message{};
    Message.Line = Number;
    const std::string Problem = ParseLine(Line, Message);
    if (!Problem.empty()) {
      return {{}, PostTableError{Number, Problem}};
    }
    Table.Messages.push_back(std::move(Message));
  }
  return Table;
}

}  // namespace BoardSim
