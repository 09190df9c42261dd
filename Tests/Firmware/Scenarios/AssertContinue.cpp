// SPDX-License-Identifier: MIT
// One boot of the assert-continue build: an ID the POST-message table lacks fails the assertion,
// which is reported exactly as in the default build (the line on both ports, 0xD2 on port 0xCB0)
// and then returns: no breakpoint, no loop, and the caller goes on with the next request.
#include <Library/UefiBootServicesTableLib.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "Machine.h"
#include "PostMessageCases.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"
#include "SettledStart.h"

const CHAR8 ScenarioName[] = "assert-continue";

VOID RunScenario(EFI_HANDLE Application) {
  const SettledStart Start = StartOnSettledMachine(Application);
  JORV_NMI_BUTTON_PROTOCOL *NmiButton = Start.NmiButton;
  if (NmiButton == nullptr) {
    RestoreMachine();
    return;
  }

  Section("unknown ID");
  const UINTN Breakpoints = BreakpointCount();
  const UINTN Pool = ServiceRecorder::PoolEventCount();
  const UINTN Registrations = PostMessageService::RegistrationCount();
  BeginWindow("unknown ID");
  const EFI_STATUS Reported = NmiButton->ReportPostMessage(NmiButton, UnknownId.MessageId);
  EndWindow();
  Check(true, "ReportPostMessage returns to its caller");
  CheckEqual("with EFI_SUCCESS", Reported, EFI_SUCCESS);
  CheckEqual("no breakpoint is taken", BreakpointCount(), Breakpoints);
  CheckEqual("nothing is registered", PostMessageService::RegistrationCount(), Registrations);
  CheckEqual("nothing is allocated", ServiceRecorder::PoolEventCount(), Pool);

  // The driver goes on serving: the next request registers its message.
  CheckPostMessage(KeptEntry, NmiButton, Start.Driver, Start.Image);
  RestoreMachine();
}
