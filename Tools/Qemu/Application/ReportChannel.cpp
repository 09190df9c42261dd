// SPDX-License-Identifier: MIT
#include "ReportChannel.h"

#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <PortContractValues.h>

namespace {

// Formats report lines and writes them byte by byte to the report port. The check functions print
// an ok or not ok line under the current section and count failures in gFailures. A failed check
// doesn't stop the run; its result lets the caller skip steps that depend on it.
constexpr UINT16 DebugConsolePort = CONTRACT_REPORT_PORT;
constexpr UINTN LineSize = 256;

constinit UINTN gFailures = 0;
constinit const CHAR8 *gSection = "";

VOID WriteText(const CHAR8 *Text) {
  for (; *Text != '\0'; ++Text) {
    IoWrite8(DebugConsolePort, static_cast<UINT8>(*Text));
  }
}

// CHAR16 text as ASCII for a report line; anything outside ASCII shows as '?'.
VOID Narrow(const CHAR16 *Text, CHAR8 *Out, UINTN OutSize) {
  UINTN Count = 0;
  if (Text == nullptr) {
    Text = u"<null>";
  }
  // OutSize must be at least 1: one element is held back for the terminator.
  for (; *Text != u'\0' && Count + 1 < OutSize; ++Text) {
    Out[Count++] = *Text < 0x80 ? static_cast<CHAR8>(*Text) : '?';
  }
  Out[Count] = '\0';
}

bool Equal(const CHAR16 *Left, const CHAR16 *Right) {
  if (Left == nullptr || Right == nullptr) {
    // Two null pointers are equal, but null differs from an empty string.
    return Left == Right;
  }
  for (; *Left != u'\0' && *Left == *Right; ++Left, ++Right) {
  }
  // For "AB" and "ABC" the loop stops at the terminator against 'C', so a prefix compares unequal.
  return *Left == *Right;
}

}  // namespace

VOID EFIAPI Report(const CHAR8 *Format, ...) {
  CHAR8 Line[LineSize];
  VA_LIST Marker;
  VA_START(Marker, Format);
  AsciiVSPrint(Line, sizeof(Line), Format, Marker);
  VA_END(Marker);
  // Text past 255 characters is cut by the formatter; the line feed is written separately, so even
  // a cut line ends properly.
  WriteText(Line);
  WriteText("\n");
}

bool Check(bool Passed, const CHAR8 *Name) {
  if (Passed) {
    Report("ok %a: %a", gSection, Name);
  } else {
    ++gFailures;
    Report("not ok %a: %a", gSection, Name);
  }
  return Passed;
}

bool CheckEqual(const CHAR8 *Name, UINT64 Actual, UINT64 Expected) {
  if (Actual == Expected) {
    Report("ok %a: %a", gSection, Name);
    return true;
  }
  ++gFailures;
  Report("not ok %a: %a: got 0x%lx, expected 0x%lx", gSection, Name, Actual, Expected);
  return false;
}

bool CheckString(const CHAR8 *Name, const CHAR16 *Actual, const CHAR16 *Expected) {
  if (Equal(Actual, Expected)) {
    Report("ok %a: %a", gSection, Name);
    return true;
  }
  // Only the printed text is cut to 95 characters; the comparison covered the full strings.
  CHAR8 Got[96];
  CHAR8 Want[96];
  Narrow(Actual, Got, sizeof(Got));
  Narrow(Expected, Want, sizeof(Want));
  ++gFailures;
  Report("not ok %a: %a: got \"%a\", expected \"%a\"", gSection, Name, Got, Want);
  return false;
}

// Keeps the pointer, not a copy, so the name must outlive the checks that follow.
VOID Section(const CHAR8 *Name) { gSection = Name; }

UINTN FailureCount() { return gFailures; }
