// SPDX-License-Identifier: MIT
// Publishes the NMI-button protocol on a handle of its own.
#include "JorvNmiButtonDxe.h"

#include <Library/DebugLib.h>
#include <Library/JorvRegisterPostMessageLib.h>
#include <Library/UefiBootServicesTableLib.h>

extern "C" constinit const EFI_GUID gJorvNmiButtonProtocolGuid = JORV_NMI_BUTTON_PROTOCOL_GUID;

namespace NmiButtonDxe {

static constinit NMI_BUTTON_PRIVATE gNmiButtonPrivate = {};

static UINT32 EFIAPI GetInfo(JORV_NMI_BUTTON_PROTOCOL *This) {
  const NMI_BUTTON_PRIVATE *Private = CR(This, NMI_BUTTON_PRIVATE, NmiButton, NMI_BUTTON_PRIVATE_SIGNATURE);
  // A foreign pointer has already been reported; nothing more is read through it.
  if (Private == nullptr) {
    return 0;
  }
  return Private->Info;
}

// Callers rely on success whatever the registration did.
static EFI_STATUS EFIAPI ReportPostMessage(JORV_NMI_BUTTON_PROTOCOL *, UINT32 MessageId) {
  JorvRegisterPostMessage(MessageId);
  return EFI_SUCCESS;
}

}  // namespace NmiButtonDxe
using namespace NmiButtonDxe;

EFI_STATUS EFIAPI JorvNmiButtonEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (DebugAssertEnabled()) {
    VOID *Existing = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gJorvNmiButtonProtocolGuid, nullptr, &Existing))) {
      DebugAssert(__FILE_NAME__, __LINE__, "&gJorvNmiButtonProtocolGuid already installed in database");
    }
  }

  gNmiButtonPrivate.Signature = NMI_BUTTON_PRIVATE_SIGNATURE;
  gNmiButtonPrivate.Info = NMI_BUTTON_INFO;
  gNmiButtonPrivate.Handle = nullptr;
  gNmiButtonPrivate.NmiButton.GetInfo = GetInfo;
  gNmiButtonPrivate.NmiButton.ReportPostMessage = ReportPostMessage;

  return gBS->InstallMultipleProtocolInterfaces(&gNmiButtonPrivate.Handle, &gJorvNmiButtonProtocolGuid,
                                                &gNmiButtonPrivate.NmiButton, nullptr);
}
