// One boot of the default build whose failed assertion meets no debugger: the breakpoint goes to
// the firmware's own exception handler, which reports it on COM1 (RIP, image base) and halts. The
// checker maps that report back to the line of DebugAssert that stopped. The board's watchdog
// (an ib700 the runner adds, armed here) then powers the machine off.
#include <Library/IoLib.h>

#include "Application.h"
#include "DriverChecks.h"
#include "Machine.h"
#include "PostMessageCases.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

const CHAR8 ScenarioName[] = "exception-dump";

namespace {

constexpr UINT8 SerialSettings = 0x00;
constexpr UINT8 ErrorLevelBytes[4] = {0x00, 0x00, 0x00, 0x00};

// ib700: a write to the start port (re)starts the count with the time its low nibble selects.
constexpr UINT16 WatchdogStartPort = 0x443;
constexpr UINT8 WatchdogTwoSeconds = 0x0E;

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
  JORV_NMI_BUTTON_PROTOCOL *NmiButton = CheckStartUpInstallations(Driver, Image, 0, EFI_SUCCESS).NmiButton;
  CheckEqual("the POST-message service is installed", PostMessageService::Install(MessageTable, MessageTableCount),
             EFI_SUCCESS);
  Report("fact image-base 0x%lX", Driver.Base);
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
