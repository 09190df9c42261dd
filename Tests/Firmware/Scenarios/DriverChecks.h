// SPDX-License-Identifier: MIT
// Checks of what a started driver left in the handle database, in the recorded service calls
// and in the UARTs.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>

#include "DriverImage.h"
#include "PortAccess.h"

struct StartUpCalls {
  EFI_DEBUG_MASK_PROTOCOL *DebugMask;  // as handed to the installation
  EFI_HANDLE NmiButtonHandle;           // the handle the installation created
  JORV_NMI_BUTTON_PROTOCOL *NmiButton;
};

// The two installations of one start, from protocol event FirstEvent on: the debug mask joins
// the image handle, the NMI button gets a new handle. NmiStatus is what the second returned.
StartUpCalls CheckStartUpInstallations(const LoadedDriver &Driver, UINTN Image, UINTN FirstEvent,
                                       EFI_STATUS NmiStatus);

// The debug-mask protocol on the image handle is the instance that was installed.
VOID CheckDebugMaskOnImage(const LoadedDriver &Driver, const EFI_DEBUG_MASK_PROTOCOL *Installed);
VOID CheckDebugMaskReads(EFI_DEBUG_MASK_PROTOCOL *DebugMask, UINT32 ExpectedLevel);

// Handles that carry the protocol, or 0 when none does.
UINTN HandlesWith(const EFI_GUID *Protocol, EFI_HANDLE *Handles, UINTN MaxHandles);

VOID CheckUart(const CHAR8 *Name, UINTN Base, const UartRegisters &Expected);

// One breakpoint more than Before, taken inside the driver at an int3.
VOID CheckBreakpointFrom(const LoadedDriver &Driver, UINTN Before);
