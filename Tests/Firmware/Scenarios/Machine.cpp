#include "Machine.h"

#include "BreakpointCatcher.h"
#include "ReportChannel.h"
#include "SerialConsoles.h"
#include "ServiceRecorder.h"

VOID PrepareMachine() {
  Section("machine");
  Check(DisconnectSerialConsoles() == 2, "the firmware's console is taken off both serial ports");
  MarkTrace(ConsolesDisconnected);
  CheckEqual("a vector-3 handler is registered", CatchBreakpoints(), EFI_SUCCESS);
  ServiceRecorder::Attach();
}

VOID RestoreMachine() {
  ServiceRecorder::Detach();
  ReleaseBreakpoints();
}

VOID BeginWindow(const CHAR8 *Name) {
  Report("window %a", Name);
  MarkTrace(WindowBegin);
}

VOID EndWindow() { MarkTrace(WindowEnd); }

VOID PresetCmos(UINT8 SerialSettings, const UINT8 (&ErrorLevel)[4]) {
  CmosWrite(0x6F, SerialSettings);
  for (UINT8 Index = 0; Index < 4; ++Index) {
    CmosWrite(UINT8(0x7A + Index), ErrorLevel[Index]);
  }
}
