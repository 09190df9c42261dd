// SPDX-License-Identifier: MIT
// Steps every scenario shares: taking the serial lines from the firmware's console, catching
// breakpoints and standing between the driver and the boot services.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include "PortAccess.h"

inline constexpr UINTN PrimaryUart = 0x3F8;
inline constexpr UINTN SecondaryUart = 0x2F8;

VOID PrepareMachine();
VOID RestoreMachine();
