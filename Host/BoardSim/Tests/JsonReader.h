// SPDX-License-Identifier: MIT
// A strict reader for the JSON the program writes, so tests can check both that it is well formed
// and what it says. Any syntax fault makes Parse return nothing.
#pragma once

#include "Text.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BoardSimTests {

// Turns JSON text into a tree that tests can index. JsonReader::Parse makes one recursive pass
// over the text, and each level fills the value its caller passes in: Type tells which field holds
// the content, and the other fields keep their defaults. Look-ups can be chained, because a name
// or index that is not there yields a shared Null value rather than an exception. An absent member
// thus reads the same as one written as null; only Members itself tells them apart.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
  bool Flag = false;
  double Number = 0;
  std::string Text;  // UTF-8
  std::vector<JsonValue> Items;
  std::map<std::string, JsonValue> Members;

  const JsonValue &operator[](const std::string &Name) const {
    // Static, so the returned reference stays valid after the call.
    static const JsonValue Missing;
    const auto Found = Members.find(Name);
    return Found == Members.end() ? Missing : Found->second;
  }
  const JsonValue &operator[](size_t Index) const {
    static const JsonValue Missing;
    return Index < Items.size() ? Items[Index] : Missing;
  }
};

// At_ is the one position the methods share. It only moves forward and stays at or below the
// text's size, which Word needs, since std::string::compare throws for a start past the end. A
// failed method may leave At_ midway and its output half filled; Parse then discards both.
class JsonReader {
 public:
  static std::optional<JsonValue> Parse(const std::string &Text) {
    JsonReader Reader(Text);
    JsonValue Value;
    if (!Reader.Value(Value)) {
      return std::nullopt;
    }
    Reader.Blanks();
    // Only blanks may follow the value. This also refuses 1.5: the number scan stops at the point
    // and leaves ".5" unread.
    if (Reader.At_ != Text.size()) {
      return std::nullopt;
    }
    return Value;
  }

 private:
  explicit JsonReader(const std::string &Text) : Text_(Text) {}

  void Blanks() {
    while (At_ < Text_.size() && (Text_[At_] == ' ' || Text_[At_] == '\n' || Text_[At_] == '\t' || Text_[At_] == '\r')) {
      ++At_;
    }
  }
  bool Take(char Expected) {
    Blanks();
    if (At_ < Text_.size() && Text_[At_] == Expected) {
      ++At_;
      return true;
    }
    return false;
  }
  // Unlike Take, this skips no blanks, because the second half of a surrogate pair must follow the
  // first directly. On a mismatch At_ stays put, so alternatives can be tried in turn.
  bool Word(const char *Expected) {
    const std::string Wanted = Expected;
    if (Text_.compare(At_, Wanted.size(), Wanted) == 0) {
      At_ += Wanted.size();
      return true;
    }
    return false;
  }

  bool Hex4(unsigned &Code) {
    if (At_ + 4 > Text_.size()) {
      return false;
    }
    Code = 0;
    for (int Digit = 0; Digit < 4; ++Digit) {
      const char Each = Text_[At_++];
      Code <<= 4;
      if (Each >= '0' && Each <= '9') {
        Code |= unsigned(Each - '0');
      } else if (Each >= 'A' && Each <= 'F') {
        Code |= unsigned(Each - 'A' + 10);
      } else if (Each >= 'a' && Each <= 'f') {
        Code |= unsigned(Each - 'a' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool String(std::string &Out) {
    if (!Take('"')) {
      return false;
    }
    while (At_ < Text_.size()) {
      // Unsigned, because bytes of 0x80 and up would be negative in a signed char and fail the
      // control-character check below.
      const auto Each = static_cast<unsigned char>(Text_[At_++]);
      if (Each == '"') {
        return true;
      }
      if (Each < 0x20) {
        return false;  // control characters must be escaped
      }
      if (Each != '\\') {
        Out.push_back(static_cast<char>(Each));
        continue;
      }
      if (At_ >= Text_.size()) {
        return false;
      }
      const char Escape = Text_[At_++];
      unsigned Code = 0;
      switch (Escape) {
        case '"': Out += '"'; break;
        case '\\': Out += '\\'; break;
        case '/': Out += '/'; break;
        case 'b': Out += '\b'; break;
        case 'f': Out += '\f'; break;
        case 'n': Out += '\n'; break;
        case 'r': Out += '\r'; break;
        case 't': Out += '\t'; break;
        case 'u':
          if (!Hex4(Code)) {
            return false;
          }
          if (Code >= 0xD800 && Code <= 0xDBFF) {
            unsigned Low = 0;
            if (!Word("\\u") || !Hex4(Low) || Low < 0xDC00 || Low > 0xDFFF) {
              return false;
            }
            Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
          }
          BoardSim::AppendUtf8(Out, Code);
          break;
        default:
          return false;
      }
    }
    return false;
  }

  bool Value(JsonValue &Out) {
    Blanks();
    if (At_ >= Text_.size()) {
      return false;
    }
    const char First = Text_[At_];
    if (First == '{') {
      Out.Type = JsonValue::Kind::Object;
      ++At_;
      if (Take('}')) {
        return true;
      }
      do {
        std::string Name;
        JsonValue Member;
        // A repeated name is refused, since the map could hold only one of the two values. A
        // trailing comma fails as well, because String then finds no opening quote.
        if (!String(Name) || !Take(':') || !Value(Member) || Out.Members.count(Name) != 0) {
          return false;
        }
        Out.Members.emplace(Name, std::move(Member));
      } while (Take(','));
      return Take('}');
    }
    if (First == '[') {
      Out.Type = JsonValue::Kind::Array;
      ++At_;
      if (Take(']')) {
        return true;
      }
      do {
        JsonValue Item;
        if (!Value(Item)) {
          return false;
        }
        Out.Items.push_back(std::move(Item));
      } while (Take(','));
      return Take(']');
    }
    if (First == '"') {
      Out.Type = JsonValue::Kind::String;
      return String(Out.Text);
    }
    if (Word("true") || Word("false")) {
      Out.Type = JsonValue::Kind::Bool;
      // Four characters back from the end of "true" is its t; from the end of "false" it is the a.
      Out.Flag = Text_[At_ - 4] == 't';
      return true;
    }
    if (Word("null")) {
      return true;
    }
    const size_t Start = At_;
    if (At_ < Text_.size() && Text_[At_] == '-') {
      ++At_;
    }
    while (At_ < Text_.size() && Text_[At_] >= '0' && Text_[At_] <= '9') {
      ++At_;
    }
    if (At_ == Start || (At_ - Start > 1 && Text_[Start] == '0')) {
      return false;  // no digits, or a leading zero
    }
    Out.Type = JsonValue::Kind::Number;
    // A double holds whole numbers exactly up to 2^53; larger ones may be rounded.
    Out.Number = std::stod(Text_.substr(Start, At_ - Start));
    return true;
  }

  // A reference, not a copy: the text must outlive the reader, which holds because Parse keeps the
  // reader local.
  const std::string &Text_;
  size_t At_ = 0;
};

}  // namespace BoardSimTests
