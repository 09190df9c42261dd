// SPDX-License-Identifier: MIT
// The shipped driver image, embedded byte for byte at build time, and its loading through the
// firmware's image services.
#pragma once

#include <Uefi/UefiTables.h>

struct LoadedDriver {
  EFI_STATUS LoadStatus;
  EFI_HANDLE Handle;
  UINTN Base;  // where the firmware placed the image
  UINTN Size;
};

// LoadImage from the embedded bytes, with this application as the parent.
LoadedDriver LoadDriver(EFI_HANDLE ParentImage);
EFI_STATUS StartDriver(const LoadedDriver &Driver);

bool InsideImage(const LoadedDriver &Driver, UINTN Address);
