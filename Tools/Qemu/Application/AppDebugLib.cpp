// SPDX-License-Identifier: MIT
// The platform layer reports through these; in a test application they go to the report
// channel, and a failed check of the platform layer counts as a failure.
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

#include "ReportChannel.h"

VOID EFIAPI DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  DebugVPrint(ErrorLevel, Format, Marker);
  VA_END(Marker);
}

VOID EFIAPI DebugVPrint(UINTN, const CHAR8 *Format, VA_LIST Marker) {
  CHAR8 Line[256];
  AsciiVSPrint(Line, sizeof(Line), Format, Marker);
  Report("# %a", Line);
}

VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  Check(false, "application-assertion");
  Report("# %a(%u): %a", FileName, LineNumber, Description);
}

BOOLEAN DebugAssertEnabled(VOID) { return TRUE; }
BOOLEAN DebugPrintEnabled(VOID) { return TRUE; }
BOOLEAN DebugPrintLevelEnabled(UINTN) { return TRUE; }
VOID CpuBreakpoint(VOID) {}
VOID CpuDeadLoop(VOID) {}
