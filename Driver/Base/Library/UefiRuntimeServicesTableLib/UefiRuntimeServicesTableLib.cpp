// SPDX-License-Identifier: MIT
#include <Library/DebugLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

constinit EFI_RUNTIME_SERVICES *gRT = nullptr;

EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  gRT = SystemTable != nullptr ? SystemTable->RuntimeServices : nullptr;
  ASSERT_NOT_NULL(gRT);
  return EFI_SUCCESS;
}
