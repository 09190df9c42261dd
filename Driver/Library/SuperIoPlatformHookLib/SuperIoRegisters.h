// SPDX-License-Identifier: MIT
// A Super I/O's configuration registers, by their datasheet names: an index written to the index
// port selects the register the data port reads or writes. Whatever the board's ports and routing.
#pragma once

#include <Uefi/UefiBaseTypes.h>

namespace SuperIo {

enum Register : UINT8 {
  LogicalDeviceSelect = 0x07,
  Activate = 0x30,
  IoBaseHigh = 0x60,
  IoBaseLow = 0x61,
  InterruptLine = 0x70,
};

inline constexpr UINT8 Active = 0x01;  // the whole byte: 0x81 or 0xFF is not active

enum LogicalDevice : UINT8 { SerialB = 0x02, SerialA = 0x03 };

}  // namespace SuperIo
