// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiTables.h>

extern "C" {
// The current debug error level; callable at any TPL, also before the initialiser has run.
UINT32 GetDebugPrintErrorLevel(VOID);

// Start-up slot: settles the starting level, installs the debug-mask protocol on the image
// handle and makes the first lookup. Returns the installation's status.
EFI_STATUS EFIAPI ErrorLevelInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Clean-up slot: removes the debug-mask protocol again; the level keeps answering.
EFI_STATUS EFIAPI ErrorLevelCleanup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}
