// SPDX-License-Identifier: MIT
// Two boots of one machine whose firmware carries the driver's firmware file: the DXE dispatcher
// starts the driver, and nothing here loads it. The first boot finds and drives what the
// dispatched driver published, then writes CMOS and resets; the second finds the driver started
// again with the baud rate and error level CMOS now selects.
#include <BuildSettings.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "FirmwareFileOrigin.h"
#include "FirmwareProtocols.h"
#include "PortAccess.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "SerialConsoles.h"

const CHAR8 ScenarioName[] = "dispatched";

namespace {

// What the first boot leaves in CMOS for the second: bits 2:1 of the serial-settings byte select
// 9600 baud, and the four error-level bytes hold the level, least significant byte first.
constexpr UINT8 SerialSettings = 0x06;
constexpr UINT8 ErrorLevelBytes[4] = {0x04, 0x03, 0x02, 0x81};
constexpr UINT32 ErrorLevel = 0x81020304;
constexpr UINT32 NmiButtonInfo = 0x01000000;

constexpr UINT32 KnownId = 0xA01, UnknownId = 0xDEAD;
constexpr UINT32 KeptType = 2;
constexpr UINT8 KnownAttribute = 0x04;
// The platform's POST-message service serves this table.
constexpr POST_MESSAGE_ENTRY Table[] = {
    {KnownId, KeptType, KnownAttribute, {}, u"NMI0A01", u"Front-panel NMI button ", u"pressed"},
};

bool SecondBoot() {
  if ((CmosRead(CONTRACT_CMOS_SERIAL_SETTINGS) & 0x06) != SerialSettings) {
    return false;
  }
  for (UINT8 Index = 0; Index < 4; ++Index) {
    if (CmosRead(UINT8(CONTRACT_CMOS_ERROR_LEVEL + Index)) != ErrorLevelBytes[Index]) {
      return false;
    }
  }
  return true;
}

// The driver as the dispatcher left it: the NMI-button protocol, and the one image that carries
// the debug-mask protocol, started from the driver's firmware file.
struct Dispatched {
  JORV_NMI_BUTTON_PROTOCOL *NmiButton;
  EFI_DEBUG_MASK_PROTOCOL *DebugMask;
  LOADED_IMAGE_PROTOCOL *Image;
};

Dispatched FindDispatchedDriver() {
  Dispatched Driver = {};
  CheckEqual("the NMI-button protocol is installed",
             gBS->LocateProtocol(&gJorvNmiButtonProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Driver.NmiButton)),
             EFI_SUCCESS);
  if (Driver.NmiButton != nullptr) {
    CheckEqual("GetInfo returns the information word", Driver.NmiButton->GetInfo(Driver.NmiButton), NmiButtonInfo);
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  gBS->LocateHandleBuffer(ByProtocol, &gEfiDebugMaskProtocolGuid, nullptr, &Count, &Handles);
  if (CheckEqual("exactly one handle carries the debug-mask protocol (the driver started once)", Count, 1)) {
    CheckStartedFromFirmwareFile(Handles[0]);
    gBS->HandleProtocol(Handles[0], &gEfiDebugMaskProtocolGuid, reinterpret_cast<VOID **>(&Driver.DebugMask));
    gBS->HandleProtocol(Handles[0], &LoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Driver.Image));
  }
  if (Handles != nullptr) {
    gBS->FreePool(Handles);
  }
  return Driver;
}

VOID Window(const CHAR8 *Name, JORV_NMI_BUTTON_PROTOCOL *NmiButton, UINT32 Id) {
  BeginWindow(Name);
  const EFI_STATUS Status = NmiButton->ReportPostMessage(NmiButton, Id);
  EndWindow();
  CheckEqual("ReportPostMessage returns EFI_SUCCESS", Status, EFI_SUCCESS);
}

VOID FirstBoot() {
  Section("first boot: the dispatched driver");
  const Dispatched Driver = FindDispatchedDriver();
  UINTN Level = 1;
  if (Driver.DebugMask != nullptr) {
    Driver.DebugMask->GetDebugMask(Driver.DebugMask, &Level);
    // A build-time level is final; without one, CMOS still holds 0 on the first boot.
    CheckEqual("the error level is the build's, else CMOS's (still 0)", Level, BuildSettings::DebugPrintErrorLevel);
  }
  if (Driver.NmiButton == nullptr || Driver.Image == nullptr) {
    return;
  }

  Section("first boot: reporting");
  Check(DisconnectSerialConsoles() == 2, "the firmware's console is taken off both serial ports");
  MarkTrace(ConsolesDisconnected);
  CheckEqual("a vector-3 handler is registered", CatchBreakpoints(), EFI_SUCCESS);
  CheckEqual("the platform's POST-message service is installed",
             PostMessageService::Install(Table, sizeof(Table) / sizeof(Table[0])), EFI_SUCCESS);

  Window("known ID", Driver.NmiButton, KnownId);
  if (CheckEqual("it registers one message through the service", PostMessageService::RegistrationCount(), 1)) {
    const PostMessageService::Registration &Call = PostMessageService::RegistrationAt(0);
    CheckEqual("with the entry's type", Call.MessageType, KeptType);
    CheckEqual("and its ID", Call.MessageId, KnownId);
    CheckString("the catalogue ID", Call.IdText, u"NMI0A01");
    CheckString("the composed message", Call.Message, u"NMI0A01: Front-panel NMI button pressed");
    Check(Call.Reserved1 == 0 && Call.Reserved2 == 0, "both reserved arguments are 0");
    CheckEqual("the entry's attribute", Call.Attribute, KnownAttribute);
    // Kept messages are the service's: release them as a service would.
    gBS->FreePool(Call.IdText);
    gBS->FreePool(Call.Message);
  }

  const UINTN Before = BreakpointCount();
  Window("unknown ID", Driver.NmiButton, UnknownId);
  CheckEqual("nothing is registered", PostMessageService::RegistrationCount(), 1);
  if ((BuildSettings::DebugPropertyMask & BuildSettings::AssertBreakpointEnabledBit) != 0) {
    CheckEqual("one breakpoint is caught", BreakpointCount(), Before + 1);
    const UINTN Base = reinterpret_cast<UINTN>(Driver.Image->ImageBase);
    Check(LastBreakpointResume() - Base < Driver.Image->ImageSize, "inside the dispatched image");
  } else if ((BuildSettings::DebugPropertyMask & BuildSettings::DebugAssertEnabledBit) != 0) {
    CheckEqual("no breakpoint: the assertion is reported and the driver goes on", BreakpointCount(), Before);
  } else {
    CheckEqual("no breakpoint: a build without assertions checks nothing", BreakpointCount(), Before);
  }
  ReleaseBreakpoints();
  PostMessageService::Uninstall();

  Section("first boot: reset");
  PresetCmos(SerialSettings, ErrorLevelBytes);
  Check(SecondBoot(), "CMOS selects 9600 baud and holds the error level");
  Report("reset");
  MarkTrace(MachineReset);
  gST->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  Check(false, "the machine resets");
}

VOID SecondBoot(const Dispatched &Driver) {
  UINTN Level = 0;
  if (Driver.DebugMask != nullptr) {
    CheckEqual("GetDebugMask succeeds", Driver.DebugMask->GetDebugMask(Driver.DebugMask, &Level), EFI_SUCCESS);
    const UINTN Expected = BuildSettings::DebugPrintErrorLevel != 0 ? BuildSettings::DebugPrintErrorLevel : ErrorLevel;
    CheckEqual("the error level is the build's, else the one CMOS 0x7A..0x7D holds", Level, Expected);
  }
  // Leave CMOS as the first boot found it.
  PresetCmos(0x00, {0x00, 0x00, 0x00, 0x00});
}

}  // namespace

VOID RunScenario(EFI_HANDLE) {
  if (!SecondBoot()) {
    FirstBoot();
    return;
  }
  Section("second boot: the dispatched driver");
  SecondBoot(FindDispatchedDriver());
}
