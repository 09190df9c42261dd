// SPDX-License-Identifier: MIT
// The board simulator's board-file reader, given any bytes as the file's contents: it either
// applies every line, leaving each setting inside the range its option allows, or names the file
// and a line of it in a problem that stays one printable line once escaped.
//
// Input: the board file's contents as they are.
#include "FuzzChecks.h"

#include "InputFile.h"
#include "Options.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace FuzzChecks {

namespace {

constexpr const char *Path = "board.txt";

size_t LineCount(std::string_view Text) {
  return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) + (Text.empty() || Text.back() == '\n' ? 0 : 1);
}

std::string CheckUartBase(UINT16 Base, const char *Name) {
  return Base == 0 || Base % 8 != 0 ? std::string(Name) + " accepted at a base that is no UART's" : "";
}

}  // namespace

std::string CheckBoardFile(const DriverEntryPoints &, const UINT8 *Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char *>(Data), Size);
  BoardSim::Options Target;
  const std::string Problem = BoardSim::ApplyBoardText(Target, Text, Path);
  const std::string Shown = BoardSim::Printable(Problem);
  if (std::any_of(Shown.begin(), Shown.end(), [](char Each) { return Each < 0x20 || Each > 0x7E; })) {
    return "the escaped problem holds a byte outside printable ASCII";
  }
  if (!Problem.empty()) {
    const std::string Prefix = std::string(Path) + ":";
    if (Problem.rfind(Prefix, 0) != 0) {
      return "a problem that does not name the file: " + Shown;
    }
    const size_t Colon = Problem.find(": ", Prefix.size());
    const std::string Number = Problem.substr(Prefix.size(), Colon == std::string::npos ? 0 : Colon - Prefix.size());
    if (Number.empty() || Number.size() > 9 || !std::all_of(Number.begin(), Number.end(), [](char Each) {
          return Each >= '0' && Each <= '9';
        })) {
      return "a problem that names no line: " + Shown;
    }
    const size_t Line = std::stoul(Number);
    if (Line == 0 || Line > LineCount(Text)) {
      return "a problem naming line " + Number + " of a file of " + std::to_string(LineCount(Text)) + " lines";
    }
    return "";
  }
  const BoardSim::Board &Setup = Target.Setup;
  for (const auto &[Register, Value] : Setup.Cmos) {
    if (Register > 0x7F) {
      return "a CMOS register past 0x7F accepted";
    }
  }
  if (Setup.Where.SuperIoEntryKey.size() > 8) {
    return "an entry key of more than 8 bytes accepted";
  }
  if (Setup.Com1.BusyPolls > 100000 || Setup.Com2.BusyPolls > 100000) {
    return "more busy polls than the simulator allows accepted";
  }
  if (Setup.Tpl > TPL_HIGH_LEVEL) {
    return "a task priority level past 31 accepted";
  }
  if (Setup.SuperIoPresent && Setup.Where.SuperIoIndex == Setup.Where.SuperIoData) {
    return "a Super I/O whose index and data ports are one port accepted";
  }
  if (std::string Wrong = CheckUartBase(Setup.Where.Com1Base, "COM1"); !Wrong.empty()) {
    return Wrong;
  }
  return CheckUartBase(Setup.Where.Com2Base, "COM2");
}

}  // namespace FuzzChecks
