// SPDX-License-Identifier: MIT
#include "SettledStart.h"

#include "DriverChecks.h"
#include "Machine.h"
#include "PostMessageBlocks.h"
#include "PostMessageCases.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

namespace {

// Bits 2:1 clear select 115200 baud (divisor 1).
constexpr UINT8 SerialSettings = 0x00;
constexpr UINT8 ErrorLevelBytes[4] = {0x00, 0x00, 0x00, 0x00};

}  // namespace

// CMOS and both UARTs are preset before the driver runs, because its start reads them. Watch comes
// between loading and starting, so that calls made during the start can be attributed to the
// image. The service is installed last, so the start itself runs without it.
SettledStart StartOnSettledMachine(EFI_HANDLE Application) {
  PrepareMachine();
  PresetCmos(SerialSettings, ErrorLevelBytes);
  PresetUart(PrimaryUart, 0x03, 1, 0x01, 0x00);
  PresetUart(SecondaryUart, 0x03, 1, 0x01, 0x00);

  Section("start");
  SettledStart Start = {LoadDriver(Application), 0, nullptr};
  CheckEqual("LoadImage from the embedded bytes succeeds", Start.Driver.LoadStatus, EFI_SUCCESS);
  Start.Image = ServiceRecorder::Watch(Start.Driver);
  BeginWindow("start");
  const EFI_STATUS Status = StartDriver(Start.Driver);
  EndWindow();
  CheckEqual("StartImage returns EFI_SUCCESS", Status, EFI_SUCCESS);
  // Null if fewer than two installations were recorded, so callers test it before use.
  Start.NmiButton = CheckStartUpInstallations(Start.Driver, Start.Image, 0, EFI_SUCCESS).NmiButton;
  CheckEqual("the POST-message service is installed",
             PostMessageService::Install(MessageTable, MessageTableCount, PostMessageBlocks::Record), EFI_SUCCESS);
  return Start;
}
