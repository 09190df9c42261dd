// Steps every scenario shares: taking the serial lines from the firmware's console, catching
// breakpoints, standing between the driver and the boot services, and bracketing trace windows.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include "PortAccess.h"

inline constexpr UINTN PrimaryUart = 0x3F8;
inline constexpr UINTN SecondaryUart = 0x2F8;

VOID PrepareMachine();
VOID RestoreMachine();

// The checker matches windows to names in the order they are announced.
VOID BeginWindow(const CHAR8 *Name);
VOID EndWindow();

VOID PresetCmos(UINT8 SerialSettings, const UINT8 (&ErrorLevel)[4]);
