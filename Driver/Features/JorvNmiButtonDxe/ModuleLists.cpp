// SPDX-License-Identifier: MIT
// The module's start-up, entry and clean-up lists, in the order the frame runs them. A failing
// start-up slot is reported and start-up goes on.
#include "JorvNmiButtonDxe.h"

#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Library/SerialPortLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

VOID ProcessLibraryConstructorList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = ErrorLevelInitialize(ImageHandle, SystemTable);
  ASSERT_EFI_ERROR(Status);

  Status = DebugOutputInitialize();
  ASSERT_RETURN_ERROR(Status);

  Status = UefiBootServicesTableLibConstructor(ImageHandle, SystemTable);
  ASSERT_EFI_ERROR(Status);

  Status = UefiRuntimeServicesTableLibConstructor(ImageHandle, SystemTable);
  ASSERT_EFI_ERROR(Status);
}

EFI_STATUS ProcessModuleEntryPointList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return JorvNmiButtonEntry(ImageHandle, SystemTable);
}

VOID ProcessLibraryDestructorList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = ErrorLevelCleanup(ImageHandle, SystemTable);
  ASSERT_EFI_ERROR(Status);
}
