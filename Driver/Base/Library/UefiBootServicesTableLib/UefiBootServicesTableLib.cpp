// SPDX-License-Identifier: MIT
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

constinit EFI_HANDLE gImageHandle = nullptr;
constinit EFI_SYSTEM_TABLE *gST = nullptr;
constinit EFI_BOOT_SERVICES *gBS = nullptr;

EFI_STATUS EFIAPI UefiBootServicesTableLibConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  ASSERT_NOT_NULL(gImageHandle);
  gST = SystemTable;
  ASSERT_NOT_NULL(gST);
  gBS = SystemTable != nullptr ? SystemTable->BootServices : nullptr;
  ASSERT_NOT_NULL(gBS);
  return EFI_SUCCESS;
}
