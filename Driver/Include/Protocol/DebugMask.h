// SPDX-License-Identifier: MIT
// EFI debug-mask protocol: read and change a driver's debug error level.
//
// C and C++. Include the platform's UEFI base types first (EFI_GUID, EFI_STATUS, EFIAPI, UINT64,
// UINTN); this header includes nothing.
//
// A driver that offers it installs one instance on its own image handle. Both operations ignore
// `This` and may be called at any TPL. The mask is the driver's 32-bit error level carried in a
// UINTN: GetDebugMask writes it zero-extended, SetDebugMask keeps the low 32 bits of what it is
// given; the new level filters the driver's debug prints from the next one on.
#ifndef JORV_DEBUG_MASK_PROTOCOL_H_
#define JORV_DEBUG_MASK_PROTOCOL_H_

#define EFI_DEBUG_MASK_PROTOCOL_GUID {0x4C8A2451, 0xC207, 0x405B, {0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41}}

#define EFI_DEBUG_MASK_PROTOCOL_REVISION 0x00010000

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EFI_DEBUG_MASK_PROTOCOL EFI_DEBUG_MASK_PROTOCOL;

// EFI_INVALID_PARAMETER when CurrentDebugMask is null; nothing is written then.
typedef EFI_STATUS(EFIAPI *EFI_GET_DEBUG_MASK)(EFI_DEBUG_MASK_PROTOCOL *This, UINTN *CurrentDebugMask);
// Always EFI_SUCCESS.
typedef EFI_STATUS(EFIAPI *EFI_SET_DEBUG_MASK)(EFI_DEBUG_MASK_PROTOCOL *This, UINTN NewDebugMask);

// Revision at offset 0, GetDebugMask at 8, SetDebugMask at 16; 24 bytes.
struct EFI_DEBUG_MASK_PROTOCOL {
  UINT64 Revision;
  EFI_GET_DEBUG_MASK GetDebugMask;
  EFI_SET_DEBUG_MASK SetDebugMask;
};

extern const EFI_GUID gEfiDebugMaskProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif  // JORV_DEBUG_MASK_PROTOCOL_H_
