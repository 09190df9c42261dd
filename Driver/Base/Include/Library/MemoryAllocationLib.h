// SPDX-License-Identifier: MIT
// Pool memory of type EfiBootServicesData through the boot services; null on failure.
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
VOID *AllocatePool(UINTN AllocationSize);
VOID *AllocateZeroPool(UINTN AllocationSize);
// A failed release is reported with the status-check assertion.
VOID FreePool(VOID *Buffer);
}
