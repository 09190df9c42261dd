// One boot of the assert-continue build: an ID the POST-message table lacks fails the assertion,
// which is reported exactly as in the default build (the line on both ports, 0xD2 on port 0xCB0)
// and then returns: no breakpoint, no loop, and the caller goes on with the next request.
#include <Library/UefiBootServicesTableLib.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "DriverChecks.h"
#include "Machine.h"
#include "PostMessageCases.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

const CHAR8 ScenarioName[] = "assert-continue";

namespace {

// Bits 2:1 clear select 115200 baud (divisor 1); both ports already run so and are only probed.
constexpr UINT8 SerialSettings = 0x00;
constexpr UINT8 ErrorLevelBytes[4] = {0x00, 0x00, 0x00, 0x00};

}  // namespace

VOID RunScenario(EFI_HANDLE Application) {
  PrepareMachine();
  PresetCmos(SerialSettings, ErrorLevelBytes);
  PresetUart(PrimaryUart, 0x03, 1, 0x01, 0x00);
  PresetUart(SecondaryUart, 0x03, 1, 0x01, 0x00);

  Section("start");
  const LoadedDriver Driver = LoadDriver(Application);
  CheckEqual("LoadImage from the embedded bytes succeeds", Driver.LoadStatus, EFI_SUCCESS);
  const UINTN Image = ServiceRecorder::Watch(Driver);
  BeginWindow("start");
  const EFI_STATUS Status = StartDriver(Driver);
  EndWindow();
  CheckEqual("StartImage returns EFI_SUCCESS", Status, EFI_SUCCESS);
  const StartUpCalls Calls = CheckStartUpInstallations(Driver, Image, 0, EFI_SUCCESS);
  JORV_NMI_BUTTON_PROTOCOL *NmiButton = Calls.NmiButton;
  if (NmiButton == nullptr) {
    RestoreMachine();
    return;
  }
  CheckEqual("the POST-message service is installed", PostMessageService::Install(MessageTable, MessageTableCount),
             EFI_SUCCESS);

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
  CheckPostMessage(KeptEntry, NmiButton, Driver, Image);
  RestoreMachine();
}
