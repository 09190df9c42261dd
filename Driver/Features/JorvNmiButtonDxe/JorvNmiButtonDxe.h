// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiTables.h>

#include <Protocol/JorvNmiButton.h>

inline constexpr UINTN NMI_BUTTON_PRIVATE_SIGNATURE = SIGNATURE_32('S', 'I', 'G', '1');
inline constexpr UINT32 NMI_BUTTON_INFO = 0x01000000;

// The record around the installed interface; module-static, never freed.
struct NMI_BUTTON_PRIVATE {
  UINTN Signature;
  UINT32 Info;
  EFI_HANDLE Handle;
  JORV_NMI_BUTTON_PROTOCOL NmiButton;
};
static_assert(offsetof(NMI_BUTTON_PRIVATE, NmiButton) == 24);

extern "C" EFI_STATUS EFIAPI JorvNmiButtonEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
