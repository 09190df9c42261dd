// SPDX-License-Identifier: MIT
// CMOS RAM of a PC: index to port 0x70, then the value from port 0x71.
#pragma once

#include <Uefi/UefiBaseTypes.h>

namespace Cmos {
inline constexpr UINT16 IndexPort = 0x70;
inline constexpr UINT16 DataPort = 0x71;
}  // namespace Cmos

extern "C" UINT8 CmosRead8(UINT8 Index);  // Index below 0x80
