// SPDX-License-Identifier: MIT
// The demonstration: the platform around the driver. It hands both serial ports to the driver,
// loads and starts the shipped image, calls both protocols, reports two catalogue messages and
// one unknown ID (whose assertion ends in a breakpoint that this application catches), and
// powers off. Every step is reported on port 0x402 for Tools/Qemu/run-demo.sh to show.
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "DriverImage.h"
#include "FirmwareProtocols.h"
#include "PlatformPostMessages.h"
#include "PortAccess.h"
#include "ReportChannel.h"
#include "SerialConsoles.h"

const CHAR8 ScenarioName[] = "demonstration";

namespace {

// CMOS 0x6F bits 2:1 clear: 115200 baud. Error level 0x80000042: errors, warnings, information.
constexpr UINT8 SerialSettings = 0x00;
constexpr UINT8 ErrorLevelBytes[4] = {0x42, 0x00, 0x00, 0x80};

constexpr UINT32 UnknownMessageId = 0x0000DEAD;

// Eight hex digits, as the protocol values are usually written.
const CHAR8 *Hex32(UINT32 Value, CHAR8 (&Text)[9]) {
  for (INTN Digit = 7; Digit >= 0; --Digit, Value >>= 4) {
    Text[Digit] = "0123456789ABCDEF"[Value & 0xF];
  }
  Text[8] = '\0';
  return Text;
}

VOID HandOverSerialPorts() {
  // Printed by the firmware's console on both ports, so the demo script can tell where the
  // firmware's text ends and the driver's begins.
  auto *Console = reinterpret_cast<TEXT_OUTPUT_PROTOCOL *>(gST->ConOut);
  Console->OutputString(Console, u"\r\nJORV-DEMO: serial ports handed to the driver\r\n");
  Report("step | firmware console taken off %u serial ports", DisconnectSerialConsoles());
}

VOID PresetDemoCmos() {
  PresetCmos(SerialSettings, ErrorLevelBytes);
  Report("step | CMOS 0x6F = 0x%x (115200 baud), CMOS 0x7A..0x7D = 0x42 0x00 0x00 0x80", SerialSettings);
}

}  // namespace

VOID RunScenario(EFI_HANDLE Application) {
  HandOverSerialPorts();
  Report("step | breakpoint handler (vector 3) registered: %r", CatchBreakpoints());
  Report("step | platform POST-message service installed: %r", InstallPlatformPostMessages());
  PresetDemoCmos();

  const LoadedDriver Driver = LoadDriver(Application);
  Report("summary | LoadImage: %r", Driver.LoadStatus);
  if (EFI_ERROR(Driver.LoadStatus)) {
    return;
  }
  Report("summary | StartImage: %r", StartDriver(Driver));

  JORV_NMI_BUTTON_PROTOCOL *NmiButton = nullptr;
  EFI_DEBUG_MASK_PROTOCOL *DebugMask = nullptr;
  Report("summary | NMI-button protocol located: %r",
         gBS->LocateProtocol(&gJorvNmiButtonProtocolGuid, nullptr, reinterpret_cast<VOID **>(&NmiButton)));
  Report("summary | debug-mask protocol on the image handle: %r",
         gBS->HandleProtocol(Driver.Handle, &gEfiDebugMaskProtocolGuid, reinterpret_cast<VOID **>(&DebugMask)));
  if (NmiButton == nullptr || DebugMask == nullptr) {
    return;
  }

  CHAR8 Hex[9];
  Report("summary | GetInfo: 0x%a", Hex32(NmiButton->GetInfo(NmiButton), Hex));
  UINTN Mask = 0;
  DebugMask->GetDebugMask(DebugMask, &Mask);
  Report("summary | GetDebugMask: 0x%a (from CMOS 0x7A..0x7D)", Hex32(UINT32(Mask), Hex));
  DebugMask->SetDebugMask(DebugMask, 0x80000000);
  DebugMask->GetDebugMask(DebugMask, &Mask);
  Report("summary | SetDebugMask(0x80000000), then GetDebugMask: 0x%a", Hex32(UINT32(Mask), Hex));

  Report("step | ReportPostMessage(0xA01): %r", NmiButton->ReportPostMessage(NmiButton, 0xA01));
  Report("step | ReportPostMessage(0xB17): %r", NmiButton->ReportPostMessage(NmiButton, 0xB17));
  const UINTN Before = BreakpointCount();
  Report("step | ReportPostMessage(0x%X), an ID the catalogue lacks: %r", UnknownMessageId,
         NmiButton->ReportPostMessage(NmiButton, UnknownMessageId));
  Report("summary | POST messages shown by the platform: %u", ShownMessages());
  Report("summary | breakpoints caught after the unknown ID: %u, inside the driver: %a", BreakpointCount() - Before,
         InsideImage(Driver, LastBreakpointResume()) ? "yes" : "no");
  ReleaseBreakpoints();
}
