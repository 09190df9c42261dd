// EFI debug-mask protocol: read and change a driver's debug error level.
//
// A driver that offers it installs one instance on its own image handle. Both operations ignore
// `This`. The mask is the driver's 32-bit error level carried in a UINTN: GetDebugMask writes it
// zero-extended, SetDebugMask keeps the low 32 bits of what it is given.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#define EFI_DEBUG_MASK_PROTOCOL_GUID {0x4C8A2451, 0xC207, 0x405B, {0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41}}

inline constexpr UINT64 EFI_DEBUG_MASK_PROTOCOL_REVISION = 0x00010000;

struct EFI_DEBUG_MASK_PROTOCOL;

// EFI_INVALID_PARAMETER when CurrentDebugMask is null; nothing is written then.
typedef EFI_STATUS(EFIAPI *EFI_GET_DEBUG_MASK)(EFI_DEBUG_MASK_PROTOCOL *This, UINTN *CurrentDebugMask);
// Always EFI_SUCCESS.
typedef EFI_STATUS(EFIAPI *EFI_SET_DEBUG_MASK)(EFI_DEBUG_MASK_PROTOCOL *This, UINTN NewDebugMask);

struct EFI_DEBUG_MASK_PROTOCOL {
  UINT64 Revision;
  EFI_GET_DEBUG_MASK GetDebugMask;
  EFI_SET_DEBUG_MASK SetDebugMask;
};
static_assert(sizeof(EFI_DEBUG_MASK_PROTOCOL) == 24);

extern "C" const EFI_GUID gEfiDebugMaskProtocolGuid;
