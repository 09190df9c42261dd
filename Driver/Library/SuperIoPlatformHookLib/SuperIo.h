// SPDX-License-Identifier: MIT
// The board's Super I/O configuration interface and the serial routing it must be given.
#pragma once

#include <BoardConstants.h>

#include "SuperIoRegisters.h"

namespace SuperIo {

inline constexpr UINT16 IndexPort = Board::SuperIoIndexPort;
inline constexpr UINT16 DataPort = Board::SuperIoDataPort;
using Board::SerialABase;
using Board::SerialAInterrupt;
using Board::SerialBBase;
using Board::SerialBInterrupt;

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
