// SPDX-License-Identifier: MIT
// The module's build-time configuration, in one place. A build may override a JORV_ value by
// defining its macro on the compiler command line (the README's porting section shows how); the
// shipped images use the values below.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#ifndef JORV_DEBUG_PROPERTY_MASK
#define JORV_DEBUG_PROPERTY_MASK 0x1F
#endif
#ifndef JORV_DEBUG_PRINT_ERROR_LEVEL
#define JORV_DEBUG_PRINT_ERROR_LEVEL 0x00000000
#endif
// The primary UART's I/O base; 0 builds a module without a serial console.
#ifndef JORV_SERIAL_REGISTER_BASE
#define JORV_SERIAL_REGISTER_BASE 0x3F8
#endif
// The secondary UART's I/O base; every byte goes to it after the primary.
#ifndef JORV_SERIAL_SECONDARY_REGISTER_BASE
#define JORV_SERIAL_SECONDARY_REGISTER_BASE 0x2F8
#endif

namespace BuildSettings {

inline constexpr const CHAR8 *ModuleBaseName = "JorvNmiButtonDxe";

// Debug property mask bits.
inline constexpr UINT8 DebugPropertyMask = JORV_DEBUG_PROPERTY_MASK;
inline constexpr UINT8 DebugAssertEnabledBit = 0x01;
inline constexpr UINT8 DebugPrintEnabledBit = 0x02;
inline constexpr UINT8 AssertBreakpointEnabledBit = 0x10;
inline constexpr UINT8 AssertDeadLoopEnabledBit = 0x20;

inline constexpr UINT32 FixedDebugPrintErrorLevel = 0xFFFFFFFF;
inline constexpr UINT32 DebugPrintErrorLevel = JORV_DEBUG_PRINT_ERROR_LEVEL;  // 0: not set

inline constexpr UINTN MaximumUnicodeStringLength = 1000000;

inline constexpr UINT64 SerialRegisterBase = JORV_SERIAL_REGISTER_BASE;
inline constexpr UINT64 SerialSecondaryRegisterBase = JORV_SERIAL_SECONDARY_REGISTER_BASE;
inline constexpr UINT32 SerialRegisterStride = 1;
inline constexpr UINT8 SerialLineControl = 0x03;
inline constexpr UINT8 SerialFifoControl = 0x07;
inline constexpr UINT32 SerialExtendedTxFifoSize = 64;

// PCI serial devices to search for a console, ended by 0xFF; empty, so the fixed base serves.
inline constexpr UINT8 SerialPciDeviceInfo[] = {0xFF};

}  // namespace BuildSettings
