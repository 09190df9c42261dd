// SPDX-License-Identifier: MIT
// Debug prints and assertion reports on the serial console, with the diagnostic port signals.
#include <BoardConstants.h>
#include <BuildSettings.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Seam/Breakpoint.h>

namespace SerialDebugLib {

constexpr UINTN MaxDebugMessageLength = 0x100;  // 255 characters and the NUL

// Error, warning and information messages reach the hook before the level filter.
constexpr UINTN HookedLevels = DEBUG_ERROR | DEBUG_INFO | DEBUG_WARN;

using Board::PostCodePort;
using Board::AssertPostCode;
using Board::LoopMarkerPort;
using Board::LoopEnterMarker, Board::LoopLeaveMarker;

static VOID DebugMessageHook(const CHAR8 *, UINTN) {}

static VOID DebugPrintWorker(UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Marker) {
  ASSERT_NOT_NULL(Format);
  // Nothing the formatter did not write may go out.
  if (Format == nullptr) {
    return;
  }

  CHAR8 Buffer[MaxDebugMessageLength];
  bool Formatted = false;
  if ((ErrorLevel & HookedLevels) != 0) {
    const UINTN Length = AsciiVSPrint(Buffer, sizeof(Buffer), Format, Marker);
    DebugMessageHook(Buffer, Length);
    Formatted = true;
  }

  if ((ErrorLevel & UINTN(GetDebugPrintErrorLevel())) == 0) {
    return;
  }
  if (!Formatted) {
    AsciiVSPrint(Buffer, sizeof(Buffer), Format, Marker);
  }
  SerialPortWrite(reinterpret_cast<const UINT8 *>(Buffer), AsciiStrLen(Buffer));
}

}  // namespace SerialDebugLib
using namespace SerialDebugLib;

VOID EFIAPI DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  DebugVPrint(ErrorLevel, Format, Marker);
  VA_END(Marker);
}

VOID EFIAPI DebugVPrint(UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Marker) {
  DebugPrintWorker(ErrorLevel, Format, Marker);
}

VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  CHAR8 Buffer[MaxDebugMessageLength];
  AsciiSPrint(Buffer, sizeof(Buffer), "ASSERT [%a] %a(%d): %a\n", BuildSettings::ModuleBaseName, FileName,
              LineNumber, Description);
  SerialPortWrite(reinterpret_cast<const UINT8 *>(Buffer), AsciiStrLen(Buffer));

  IoWrite8(PostCodePort, AssertPostCode);

  if ((BuildSettings::DebugPropertyMask & BuildSettings::AssertBreakpointEnabledBit) != 0) {
    CpuBreakpoint();
  } else if ((BuildSettings::DebugPropertyMask & BuildSettings::AssertDeadLoopEnabledBit) != 0) {
    CpuDeadLoop();
  }
}

BOOLEAN DebugAssertEnabled(VOID) {
  return (BuildSettings::DebugPropertyMask & BuildSettings::DebugAssertEnabledBit) != 0;
}

BOOLEAN DebugPrintEnabled(VOID) {
  return (BuildSettings::DebugPropertyMask & BuildSettings::DebugPrintEnabledBit) != 0;
}

BOOLEAN DebugPrintLevelEnabled(UINTN ErrorLevel) {
  return (ErrorLevel & UINTN(BuildSettings::FixedDebugPrintErrorLevel)) != 0;
}

VOID CpuBreakpoint(VOID) { SeamBreakpoint(); }

VOID CpuDeadLoop(VOID) {
  IoWrite8(PostCodePort, AssertPostCode);
  IoWrite32(LoopMarkerPort, LoopEnterMarker);
  // Only a debugger ends the loop, by storing a non-zero index.
  volatile UINTN Index = 0;
  while (Index == 0) {
    SeamDeadLoopPass(&Index);
  }
  IoWrite32(LoopMarkerPort, LoopLeaveMarker);
}
