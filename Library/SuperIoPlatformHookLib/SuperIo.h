// SPDX-License-Identifier: MIT
// The Super I/O configuration interface and the serial routing it must be given.
#pragma once

#include <Uefi/UefiBaseTypes.h>

namespace SuperIo {

inline constexpr UINT16 IndexPort = 0x4E;
inline constexpr UINT16 DataPort = 0x4F;

enum Register : UINT8 {
  LogicalDeviceSelect = 0x07,
  Activate = 0x30,
  IoBaseHigh = 0x60,
  IoBaseLow = 0x61,
  InterruptLine = 0x70,
};

inline constexpr UINT8 Active = 0x01;  // the whole byte: 0x81 or 0xFF is not active

enum LogicalDevice : UINT8 { SerialB = 0x02, SerialA = 0x03 };

// Where this board's Super I/O decodes the two UARTs, and their interrupt lines.
inline constexpr UINT16 SerialABase = 0x3F8;
inline constexpr UINT16 SerialBBase = 0x2F8;
inline constexpr UINT8 SerialAInterrupt = 0x04;
inline constexpr UINT8 SerialBInterrupt = 0x03;

struct RegisterWrite {
  UINT8 Index;
  UINT8 Value;
};

constexpr UINT8 High(UINT16 Base) { return UINT8(Base >> 8); }
constexpr UINT8 Low(UINT16 Base) { return UINT8(Base & 0xFF); }

// Aligned as its entries: the compiler would put an array of 16 bytes or more on a 16-byte boundary.
alignas(RegisterWrite) inline constexpr RegisterWrite RoutingTable[] = {
    {LogicalDeviceSelect, SerialA}, {IoBaseHigh, High(SerialABase)}, {IoBaseLow, Low(SerialABase)},
    {InterruptLine, SerialAInterrupt}, {Activate, Active},
    {LogicalDeviceSelect, SerialB}, {IoBaseHigh, High(SerialBBase)}, {IoBaseLow, Low(SerialBBase)},
    {InterruptLine, SerialBInterrupt}, {Activate, Active},
};
static_assert(sizeof(RoutingTable) / sizeof(RoutingTable[0]) == 10);

}  // namespace SuperIo
