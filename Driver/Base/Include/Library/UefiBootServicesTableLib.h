// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiTables.h>

extern "C" {
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;

// Start-up slot: stores gImageHandle, gST and gBS, in that order.
EFI_STATUS EFIAPI UefiBootServicesTableLibConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}
