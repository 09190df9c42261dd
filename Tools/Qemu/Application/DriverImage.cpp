// SPDX-License-Identifier: MIT
#include "DriverImage.h"

#include <Library/UefiBootServicesTableLib.h>

#include "FirmwareProtocols.h"

// JORV_DRIVER_IMAGE is the path of the image this build linked.
__asm__(".section .rdata,\"dr\"\n"
        ".p2align 4\n"
        ".globl JorvDriverImageStart\n"
        "JorvDriverImageStart:\n"
        ".incbin \"" JORV_DRIVER_IMAGE "\"\n"
        ".globl JorvDriverImageEnd\n"
        "JorvDriverImageEnd:\n"
        ".text\n");

// Declared as arrays, the names stand for the labels' addresses, and C linkage keeps them spelled
// as in the assembly.
extern "C" const UINT8 JorvDriverImageStart[];
extern "C" const UINT8 JorvDriverImageEnd[];

LoadedDriver LoadDriver(EFI_HANDLE ParentImage) {
  LoadedDriver Driver = {};
  const UINTN Size = UINTN(JorvDriverImageEnd - JorvDriverImageStart);
  Driver.LoadStatus = gBS->LoadImage(FALSE, ParentImage, nullptr, const_cast<UINT8 *>(JorvDriverImageStart), Size,
                                     &Driver.Handle);
  if (EFI_ERROR(Driver.LoadStatus)) {
    return Driver;
  }
  LOADED_IMAGE_PROTOCOL *Image = nullptr;
  // If this lookup fails, LoadStatus still reports success, but Base and Size stay zero and
  // InsideImage then rejects every address.
  if (!EFI_ERROR(gBS->HandleProtocol(Driver.Handle, &LoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image)))) {
    Driver.Base = reinterpret_cast<UINTN>(Image->ImageBase);
    Driver.Size = Image->ImageSize;
  }
  return Driver;
}

EFI_STATUS StartDriver(const LoadedDriver &Driver) { return gBS->StartImage(Driver.Handle, nullptr, nullptr); }

bool InsideImage(const LoadedDriver &Driver, UINTN Address) {
  // The first test keeps the subtraction from wrapping, and subtracting avoids an overflow in Base
  // + Size. With Base 0x1000 and Size 0x200, 0x11FF is inside and 0x1200 is not.
  return Address >= Driver.Base && Address - Driver.Base < Driver.Size;
}
