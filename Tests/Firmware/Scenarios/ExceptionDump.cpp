// SPDX-License-Identifier: MIT
// One boot of the default build whose failed assertion meets no debugger: the breakpoint goes to
// the firmware's own exception handler, which reports it on COM1 (RIP, image base) and halts. The
// checker maps that report back to the line of DebugAssert that stopped. The board's watchdog
// (an ib700 the runner adds, armed here) then powers the machine off.
#include <Library/IoLib.h>

#include "Application.h"
#include "Machine.h"
#include "PostMessageCases.h"
#include "ReportChannel.h"
#include "SettledStart.h"

const CHAR8 ScenarioName[] = "exception-dump";

namespace {

// ib700: a write to the start port (re)starts the count with the time its low nibble selects.
constexpr UINT16 WatchdogStartPort = 0x443;
constexpr UINT8 WatchdogTwoSeconds = 0x0E;

}  // namespace

VOID RunScenario(EFI_HANDLE Application) {
  const SettledStart Start = StartOnSettledMachine(Application);
  JORV_NMI_BUTTON_PROTOCOL *NmiButton = Start.NmiButton;
  Report("fact image-base 0x%lX", Start.Driver.Base);
  // From here on the firmware's handler takes the breakpoint.
  RestoreMachine();
  if (NmiButton == nullptr) {
    return;
  }

  IoWrite8(WatchdogStartPort, WatchdogTwoSeconds);
  ReportScenarioEnd();
  NmiButton->ReportPostMessage(NmiButton, UnknownId.MessageId);
  Report("not ok unknown ID: the breakpoint returned without a debugger");
}
