// SPDX-License-Identifier: MIT
#include "Machine.h"

#include "BreakpointCatcher.h"
#include "ReportChannel.h"
#include "SerialConsoles.h"
#include "ServiceRecorder.h"

// Puts the machine under test control and gives it back. The recorder is attached last, after the
// breakpoint handler, and RestoreMachine undoes these two in reverse order.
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
