// SPDX-License-Identifier: MIT
#include "PortAccess.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace Contract {

namespace {

PortAccess Make(UINT16 Port, UINT8 Width, Direction Dir, UINT32 Value, bool AnyValue = false) {
  return PortAccess{Port, Width, Dir, Value, AnyValue};
}

}  // namespace

// A wildcard on either side is enough, so equality is not transitive: In8(P) equals both In8(P, 1)
// and In8(P, 2), which differ from each other.
bool operator==(const PortAccess &A, const PortAccess &B) {
  return A.Port == B.Port && A.Width == B.Width && A.Dir == B.Dir &&
         (A.AnyValue || B.AnyValue || A.Value == B.Value);
}

PortAccess Out8(UINT16 Port, UINT8 Value) { return Make(Port, 8, Direction::Out, Value); }
PortAccess Out16(UINT16 Port, UINT16 Value) { return Make(Port, 16, Direction::Out, Value); }
PortAccess Out32(UINT16 Port, UINT32 Value) { return Make(Port, 32, Direction::Out, Value); }
PortAccess In8(UINT16 Port) { return Make(Port, 8, Direction::In, 0, true); }
PortAccess In8(UINT16 Port, UINT8 Value) { return Make(Port, 8, Direction::In, Value); }
PortAccess In16(UINT16 Port) { return Make(Port, 16, Direction::In, 0, true); }
PortAccess In32(UINT16 Port) { return Make(Port, 32, Direction::In, 0, true); }

std::string Describe(const PortAccess &Access) {
  const bool Out = Access.Dir == Direction::Out;
  std::string Mnemonic = (Out ? "out" : "in") + std::to_string(Access.Width);
  // Reads and writes of one width line up: "in8 " is padded to the length of "out8".
  Mnemonic.resize(3 + std::to_string(Access.Width).size(), ' ');
  char Port[8];
  std::snprintf(Port, sizeof(Port), "0x%04X", static_cast<unsigned>(Access.Port));
  std::string Value = "??";
  if (!Access.AnyValue) {
    char Digits[16];
    // One hex digit for each four bits, rounded up: width 8 gives 2 digits, 16 gives 4 and 32
    // gives 8.
    std::snprintf(Digits, sizeof(Digits), "0x%0*X", static_cast<int>((Access.Width + 3) / 4),
                  static_cast<unsigned>(Access.Value));
    Value = Digits;
  }
  return Mnemonic + " " + Port + (Out ? " <- " : " -> ") + Value;
}

void PrintTo(const PortAccess &Access, std::ostream *Stream) { *Stream << Describe(Access); }

std::string CompareTraces(const Trace &Actual, const Trace &Expected) {
  const size_t Common = std::min(Actual.size(), Expected.size());
  size_t First = 0;
  while (First < Common && Actual[First] == Expected[First]) {
    ++First;
  }
  // When one trace is a prefix of the other, First stops at Common and the lengths decide; the
  // first difference is then the row where the shorter trace has ended.
  if (First == Common && Actual.size() == Expected.size()) {
    return "";
  }

  std::ostringstream Text;
  Text << "traces differ at access " << First << " (actual " << Actual.size() << " accesses, expected "
       << Expected.size() << ")\n";
  // Long traces (text sent through a UART) are shown around the first difference only.
  constexpr size_t Before = 16;
  constexpr size_t After = 48;
  const size_t Rows = std::max(Actual.size(), Expected.size());
  // The test keeps the unsigned subtraction from wrapping near the start. With First at 20 the
  // rows run from 4 up to, not including, 68, or to the end of the longer trace if that comes
  // sooner.
  const size_t Begin = First > Before ? First - Before : 0;
  const size_t End = std::min(Rows, First + After);
  constexpr int Column = 28;
  auto Cell = [](const Trace &Side, size_t Index) {
    return Index < Side.size() ? Describe(Side[Index]) : std::string("(none)");
  };
  char Line[128];
  std::snprintf(Line, sizeof(Line), "   %6s  %-*s %s\n", "#", Column, "actual", "expected");
  Text << Line;
  if (Begin != 0) {
    Text << "   ... " << Begin << " matching accesses before\n";
  }
  for (size_t Index = Begin; Index < End; ++Index) {
    // Index is checked against Common before either trace is indexed; a row that only one trace
    // has counts as different and is marked.
    const bool Same = Index < Common && Actual[Index] == Expected[Index];
    const char *Mark = Index == First ? ">>" : (Same ? "  " : " *");
    std::snprintf(Line, sizeof(Line), "%s %6zu  %-*s %s\n", Mark, Index, Column, Cell(Actual, Index).c_str(),
                  Cell(Expected, Index).c_str());
    Text << Line;
  }
  if (End != Rows) {
    Text << "   ... " << Rows - End << " more rows\n";
  }
  return Text.str();
}

}  // namespace Contract
