// SPDX-License-Identifier: MIT
// The board-file reader: one setting a line, each applied through the option table.
#include "BoardFile.h"

#include "InputFile.h"
#include "OptionTable.h"

#include <algorithm>
#include <filesystem>

namespace BoardSim {

namespace {

std::string Trimmed(const std::string &Text) {
  const size_t First = Text.find_first_not_of(" \t\r");
  return First == std::string::npos ? "" : Text.substr(First, Text.find_last_not_of(" \t\r") - First + 1);
}

}  // namespace

std::string ApplyBoardFile(Options &Target, const std::string &Path) {
  Target.BoardPaths.push_back(Path);
  std::string Contents;
  if (std::string Problem = ReadInputFile("board file", Path, Contents); !Problem.empty()) {
    return Problem;
  }
  return ApplyBoardText(Target, Contents, Path);
}

// One setting a line, "cmos 0x6f=0x06" or "--cmos 0x6f=0x06"; blank lines and lines starting
// with # are skipped. A table file named in it is found beside the board file.
std::string ApplyBoardText(Options &Target, std::string_view Contents, const std::string &Path) {
  unsigned Number = 0;
  for (size_t Start = 0; Start < Contents.size();) {
    const size_t End = std::min(Contents.find('\n', Start), Contents.size());
    const std::string Raw(Contents.substr(Start, End - Start));
    Start = End + 1;
    ++Number;
    const std::string Line = Trimmed(Raw);
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    const std::string Where = Path + ":" + std::to_string(Number) + ": ";
    const size_t NameEnd = std::min(Line.find_first_of(" \t"), Line.size());
    const std::string Name = (Line.rfind("--", 0) == 0 ? "" : "--") + Line.substr(0, NameEnd);
    const std::string Value = Trimmed(Line.substr(NameEnd));
    const OptionSpec *Spec = FindSpec(Name);
    if (Spec == nullptr || !Spec->BoardSetting) {
      return Where + "\"" + Name.substr(2) + "\" is not a board setting (" + BoardSettingNames() + ")";
    }
    if (Spec->Argument == nullptr && !Value.empty()) {
      return Where + Name.substr(2) + " takes no value";
    }
    if (Spec->Argument != nullptr && Value.empty()) {
      return Where + Name.substr(2) + " wants a value: " + Spec->Argument;
    }
    if (std::string Problem = Spec->Apply(Target, Value); !Problem.empty()) {
      return Where + Problem;
    }
    if (Name == "--post-table" && std::filesystem::path(Value).is_relative()) {
      Target.PostTablePath = (std::filesystem::path(Path).parent_path() / Value).string();
    }
  }
  return "";
}

}  // namespace BoardSim
