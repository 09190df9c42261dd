// SPDX-License-Identifier: MIT
// The board's constants that a port to another board changes, in one place: where its CMOS keeps
// the driver's settings, how long a UART may keep the console waiting, where its Super I/O answers
// and routes the two UARTs, and the diagnostic ports. The UARTs' bases themselves are build settings
// (BuildSettings.h); the registers and bits of each part are in the driver's own headers.
#pragma once

#include <Uefi/UefiBaseTypes.h>

namespace Board {

// CMOS RAM: index to the first port, then the value from the second.
inline constexpr UINT16 CmosIndexPort = 0x70;
inline constexpr UINT16 CmosDataPort = 0x71;
// Bits 2:1 of this byte select 115200, 57600, 19200 or 9600 baud.
inline constexpr UINT8 CmosSerialSettings = 0x6F;
inline constexpr UINT8 CmosBaudMask = 0x06;
// The debug error level: four bytes from this index up, least significant first.
inline constexpr UINT8 CmosErrorLevel = 0x7A;

// The UARTs' clock: 115200 baud at divisor 1.
inline constexpr UINT32 UartClockRate = 115200;
// A transmitter is waited for fifty times a full FIFO's drain, counted in line-status reads at
// about 1 us a read on the LPC bus.
inline constexpr UINT32 UartWaitMargin = 50;
inline constexpr UINT32 LsrReadsPerSecond = 1000000;

// The Super I/O's configuration ports, and where it decodes the two UARTs (logical devices 3 and
// 2) with their interrupt lines.
inline constexpr UINT16 SuperIoIndexPort = 0x4E;
inline constexpr UINT16 SuperIoDataPort = 0x4F;
inline constexpr UINT16 SerialABase = 0x3F8;
inline constexpr UINT16 SerialBBase = 0x2F8;
inline constexpr UINT8 SerialAInterrupt = 0x04;
inline constexpr UINT8 SerialBInterrupt = 0x03;

// A failed assertion writes its code to the diagnostic port; the dead loop writes its markers
// ("Loop", "LEnd") to the loop marker port.
inline constexpr UINT16 PostCodePort = 0xCB0;
inline constexpr UINT8 AssertPostCode = 0xD2;
inline constexpr UINT16 LoopMarkerPort = 0xE8;
inline constexpr UINT32 LoopEnterMarker = 0x4C6F6F70;
inline constexpr UINT32 LoopLeaveMarker = 0x4C456E64;

}  // namespace Board
