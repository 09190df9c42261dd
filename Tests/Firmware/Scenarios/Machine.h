// SPDX-License-Identifier: MIT
// Steps every scenario shares: taking the serial lines from the firmware's console, catching
// breakpoints and standing between the driver and the boot services.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include "PortAccess.h"

inline constexpr UINTN PrimaryUart = CONTRACT_PRIMARY;
inline constexpr UINTN SecondaryUart = CONTRACT_SECONDARY;

VOID PrepareMachine();
VOID RestoreMachine();
