// SPDX-License-Identifier: MIT
// CMOS RAM of a PC, at the board's index and data ports (BoardConstants.h).
#pragma once

#include <BoardConstants.h>
#include <Uefi/UefiBaseTypes.h>

extern "C" UINT8 CmosRead8(UINT8 Index);  // Index below 0x80
