// SPDX-License-Identifier: MIT
// The protocol GUIDs as the applications name them; the driver image carries its own copies.
#include <Uefi/UefiBaseTypes.h>

#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

extern "C" {
constinit const EFI_GUID gJorvNmiButtonProtocolGuid = JORV_NMI_BUTTON_PROTOCOL_GUID;
constinit const EFI_GUID gJorvPostMessageProtocolGuid = JORV_POST_MESSAGE_PROTOCOL_GUID;
constinit const EFI_GUID gEfiDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
}
