// SPDX-License-Identifier: MIT
#include "Application.h"

#include <Library/UefiBootServicesTableLib.h>

#include "ReportChannel.h"

namespace {

constinit bool gEnded = false;

}  // namespace

VOID ReportScenarioEnd() {
  if (!gEnded) {
    gEnded = true;
    Report("end %a: %u failed", ScenarioName, FailureCount());
  }
}

extern "C" EFI_STATUS EFIAPI FirmwareApplicationEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiBootServicesTableLibConstructor(ImageHandle, SystemTable);
  // The boot manager arms a watchdog for applications; a hang is the runner's to catch.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);

  Report("begin %a", ScenarioName);
  RunScenario(ImageHandle);
  ReportScenarioEnd();

  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
