// JORV_NMI_BUTTON_PROTOCOL: the NMI-button service.
//
// Located by gJorvNmiButtonProtocolGuid; each instance sits on a handle of its own. Pass the
// interface pointer that was located as `This`.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#define JORV_NMI_BUTTON_PROTOCOL_GUID {0x7CF2676E, 0x401B, 0x41C7, {0x84, 0x7D, 0x94, 0x66, 0xAF, 0xB8, 0xCC, 0x35}}

struct JORV_NMI_BUTTON_PROTOCOL;

// The service's fixed information word.
typedef UINT32(EFIAPI *JORV_NMI_BUTTON_GET_INFO)(JORV_NMI_BUTTON_PROTOCOL *This);

// Registers the POST message with this ID from the platform's POST-message table. Always returns
// EFI_SUCCESS: a missing service, an unknown ID or a failed registration is not reported here.
typedef EFI_STATUS(EFIAPI *JORV_NMI_BUTTON_REPORT_POST_MESSAGE)(JORV_NMI_BUTTON_PROTOCOL *This, UINT32 MessageId);

struct JORV_NMI_BUTTON_PROTOCOL {
  JORV_NMI_BUTTON_GET_INFO GetInfo;
  JORV_NMI_BUTTON_REPORT_POST_MESSAGE ReportPostMessage;
};
static_assert(sizeof(JORV_NMI_BUTTON_PROTOCOL) == 16);

extern "C" const EFI_GUID gJorvNmiButtonProtocolGuid;
