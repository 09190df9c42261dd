// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiTables.h>

extern "C" {
extern EFI_RUNTIME_SERVICES *gRT;

// Start-up slot: stores gRT.
EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}
