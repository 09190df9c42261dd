// SPDX-License-Identifier: MIT
// Two boots of one machine whose firmware carries the driver's firmware file: the DXE dispatcher
// starts the driver, and nothing here loads it. The first boot finds and drives what the
// dispatched driver published, then writes CMOS and resets; the second finds the driver started
// again with the baud rate and error level CMOS now selects.
#include <BuildSettings.h>
#include <Library/BaseMemoryLib.h>
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "FirmwareFileOrigin.h"
#include "FirmwareProtocols.h"
#include "PortAccess.h"
#include "ReportChannel.h"
#include "SerialConsoles.h"

const CHAR8 ScenarioName[] = "dispatched";

namespace {

// What the first boot leaves in CMOS for the second: bits 2:1 of 0x6F select 9600 baud, and
// 0x7A..0x7D hold the error level, least significant byte first.
constexpr UINT8 SerialSettings = 0x06;
constexpr UINT8 ErrorLevelBytes[4] = {0x04, 0x03, 0x02, 0x81};
constexpr UINT32 ErrorLevel = 0x81020304;
constexpr UINT8 ResetMarker = 0xB3;   // the checker splits the trace into the two boots here
constexpr UINT32 NmiButtonInfo = 0x01000000;

constexpr UINT32 KnownId = 0xA01, UnknownId = 0xDEAD;
constexpr UINT32 KeptType = 2;
constexpr UINT8 KnownAttribute = 0x04;
constexpr POST_MESSAGE_ENTRY Table[] = {
    {KnownId, KeptType, KnownAttribute, {}, u"NMI0A01", u"Front-panel NMI button ", u"pressed"},
};

// The platform's POST-message service, as small as the driver needs: one table, and the last
// registration kept.
struct Registration {
  UINTN Count;
  UINT32 Type, Id;
  CHAR16 *IdText, *Message;
  UINT64 Reserved1, Reserved2;
  UINT8 Attribute;
};
constinit Registration gLast = {};

EFI_STATUS EFIAPI AddPostMessage(UINT32 Type, UINT32 Id, CHAR16 *IdText, CHAR16 *Message, UINT64 Reserved1,
                                 UINT64 Reserved2, UINT8 Attribute) {
  gLast = {gLast.Count + 1, Type, Id, IdText, Message, Reserved1, Reserved2, Attribute};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Entries, UINTN *Count) {
  *Entries = const_cast<POST_MESSAGE_ENTRY *>(Table);
  *Count = sizeof(Table) / sizeof(Table[0]);
  return EFI_SUCCESS;
}

constinit JORV_POST_MESSAGE_PROTOCOL gService = {AddPostMessage, nullptr, nullptr, GetMessageTable};

bool SecondBoot() {
  if ((CmosRead(0x6F) & 0x06) != SerialSettings) {
    return false;
  }
  for (UINT8 Index = 0; Index < 4; ++Index) {
    if (CmosRead(UINT8(0x7A + Index)) != ErrorLevelBytes[Index]) {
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
  EFI_HANDLE Service = nullptr;
  CheckEqual("the platform's POST-message service is installed",
             gBS->InstallMultipleProtocolInterfaces(&Service, &gJorvPostMessageProtocolGuid, &gService, nullptr),
             EFI_SUCCESS);

  Window("known ID", Driver.NmiButton, KnownId);
  if (CheckEqual("it registers one message through the service", gLast.Count, 1)) {
    CheckEqual("with the entry's type", gLast.Type, KeptType);
    CheckEqual("and its ID", gLast.Id, KnownId);
    CheckString("the catalogue ID", gLast.IdText, u"NMI0A01");
    CheckString("the composed message", gLast.Message, u"NMI0A01: Front-panel NMI button pressed");
    Check(gLast.Reserved1 == 0 && gLast.Reserved2 == 0, "both reserved arguments are 0");
    CheckEqual("the entry's attribute", gLast.Attribute, KnownAttribute);
    // Kept messages are the service's: release them as a service would.
    gBS->FreePool(gLast.IdText);
    gBS->FreePool(gLast.Message);
  }

  const UINTN Before = BreakpointCount();
  Window("unknown ID", Driver.NmiButton, UnknownId);
  CheckEqual("nothing is registered", gLast.Count, 1);
  if ((BuildSettings::DebugPropertyMask & BuildSettings::AssertBreakpointEnabledBit) != 0) {
    CheckEqual("one breakpoint is caught", BreakpointCount(), Before + 1);
    const UINTN Base = reinterpret_cast<UINTN>(Driver.Image->ImageBase);
    Check(LastBreakpointResume() - Base < Driver.Image->ImageSize, "inside the dispatched image");
  } else {
    CheckEqual("no breakpoint: the assertion is reported and the driver goes on", BreakpointCount(), Before);
  }
  ReleaseBreakpoints();
  gBS->UninstallMultipleProtocolInterfaces(Service, &gJorvPostMessageProtocolGuid, &gService, nullptr);

  Section("first boot: reset");
  PresetCmos(SerialSettings, ErrorLevelBytes);
  Check(SecondBoot(), "CMOS selects 9600 baud and holds the error level");
  Report("reset");
  IoWrite8(0x80, ResetMarker);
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
