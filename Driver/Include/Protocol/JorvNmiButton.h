// SPDX-License-Identifier: MIT
// JORV_NMI_BUTTON_PROTOCOL: the NMI-button service.
//
// C and C++. Include the platform's UEFI base types first (EFI_GUID, EFI_STATUS, EFIAPI, UINT32);
// this header includes nothing.
//
// Calling contract:
// - Locate the interface by gJorvNmiButtonProtocolGuid; each instance sits on a handle of its own.
//   Pass the located interface pointer as This: GetInfo finds its instance from it, and a pointer
//   that is not such an interface fails the driver's record check (assertion) and gives 0.
// - GetInfo may be called at any TPL. ReportPostMessage locates a protocol and allocates and frees
//   pool, so its caller must run at TPL_NOTIFY or below, as those boot services require.
// - Neither call takes a lock or keeps state between calls; there is no revision field.
#ifndef JORV_NMI_BUTTON_PROTOCOL_H_
#define JORV_NMI_BUTTON_PROTOCOL_H_

#define JORV_NMI_BUTTON_PROTOCOL_GUID {0x7CF2676E, 0x401B, 0x41C7, {0x84, 0x7D, 0x94, 0x66, 0xAF, 0xB8, 0xCC, 0x35}}

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JORV_NMI_BUTTON_PROTOCOL JORV_NMI_BUTTON_PROTOCOL;

// The service's information word: a fixed 32-bit value, 0x01000000, the same on every call.
typedef UINT32(EFIAPI *JORV_NMI_BUTTON_GET_INFO)(JORV_NMI_BUTTON_PROTOCOL *This);

// Looks MessageId up in the table of the platform's POST-message service and registers the
// composed message with that service. Always returns EFI_SUCCESS, which does not mean the message
// was registered: a missing service, a failed table request, an unknown ID or a refused
// registration all return EFI_SUCCESS too. An unknown ID is also a failed assertion, reported on
// the driver's serial lines; the default build then stops at a breakpoint, the AssertContinue
// build returns. This is not used.
typedef EFI_STATUS(EFIAPI *JORV_NMI_BUTTON_REPORT_POST_MESSAGE)(JORV_NMI_BUTTON_PROTOCOL *This, UINT32 MessageId);

// Two 64-bit function pointers: GetInfo at offset 0, ReportPostMessage at offset 8.
struct JORV_NMI_BUTTON_PROTOCOL {
  JORV_NMI_BUTTON_GET_INFO GetInfo;
  JORV_NMI_BUTTON_REPORT_POST_MESSAGE ReportPostMessage;
};

extern const EFI_GUID gJorvNmiButtonProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif  // JORV_NMI_BUTTON_PROTOCOL_H_
