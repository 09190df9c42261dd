// SPDX-License-Identifier: MIT
// One boot: the firmware refuses the NMI-button installation. The start must fail with that
// status and take the debug-mask protocol off the image handle again.
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "DriverChecks.h"
#include "Machine.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

// Starts the driver against a recorder told to refuse one protocol and checks the rollback from
// two sides: the recorded events show what the driver called, and the handle database shows what
// is left. The refusal is arranged after PrepareMachine has attached the recorder and before the
// driver starts. Three events are expected, at indexes 0 to 2: the debug-mask installation, the
// refused NMI-button installation and one removal.
const CHAR8 ScenarioName[] = "failing-installation";

namespace {

// Bits 2:1 select 57600 baud (divisor 2); both ports already run so and are left alone.
constexpr UINT8 SerialSettings = 0x02;
constexpr UINT16 SelectedDivisor = 2;
constexpr UINT8 ErrorLevelBytes[4] = {0x00, 0x00, 0x00, 0x00};
// Expected both from the recorded installation and from StartImage, so a driver that replaces it
// with another error fails.
constexpr EFI_STATUS RefusedWith = EFI_OUT_OF_RESOURCES;

}  // namespace

VOID RunScenario(EFI_HANDLE Application) {
  PrepareMachine();
  PresetCmos(SerialSettings, ErrorLevelBytes);
  PresetUart(PrimaryUart, 0x03, SelectedDivisor, 0x01, 0x00);
  PresetUart(SecondaryUart, 0x03, SelectedDivisor, 0x01, 0x00);
  ServiceRecorder::FailInstallation(&gJorvNmiButtonProtocolGuid, RefusedWith);

  Section("failing start");
  const LoadedDriver Driver = LoadDriver(Application);
  CheckEqual("LoadImage from the embedded bytes succeeds", Driver.LoadStatus, EFI_SUCCESS);
  // Taken before the start, so that calls made from the driver's entry point can be attributed to
  // this index.
  const UINTN Image = ServiceRecorder::Watch(Driver);
  BeginWindow("failing start");
  const EFI_STATUS Status = StartDriver(Driver);
  EndWindow();
  CheckEqual("StartImage returns the installation's status", Status, RefusedWith);
  CheckEqual("no breakpoint", BreakpointCount(), 0);

  const StartUpCalls Calls = CheckStartUpInstallations(Driver, Image, 0, RefusedWith);
  // Event 2 exists only if the count is right, so its details are checked only then.
  if (CheckEqual("then exactly one removal", ServiceRecorder::ProtocolEventCount(), 3)) {
    const ServiceRecorder::ProtocolEvent &Removal = ServiceRecorder::ProtocolEventAt(2);
    Check(!Removal.Install && Removal.Image == Image, "it is an uninstallation from the driver image");
    Check(Removal.HandleAtCall == Driver.Handle && Removal.Pairs == 1 && Removal.Terminated &&
              CompareGuid(&Removal.Guid[0], &gEfiDebugMaskProtocolGuid) && Removal.Interface[0] == Calls.DebugMask,
          "it names the image handle and the debug-mask instance that was installed");
    CheckEqual("it succeeds", Removal.Status, EFI_SUCCESS);
  }
  EFI_HANDLE Handles[4] = {};
  // Searches the whole database, so a mask left on some other handle would be found too.
  CheckEqual("no handle carries the debug mask", HandlesWith(&gEfiDebugMaskProtocolGuid, Handles, 4), 0);
  CheckEqual("no handle carries the NMI button", HandlesWith(&gJorvNmiButtonProtocolGuid, Handles, 4), 0);
  CheckEqual("nothing is allocated", ServiceRecorder::PoolEventCount(), 0);
  RestoreMachine();
}
