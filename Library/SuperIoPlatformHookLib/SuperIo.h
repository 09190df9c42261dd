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

struct RegisterWrite {
  UINT8 Index;
  UINT8 Value;
};

inline constexpr RegisterWrite RoutingTable[] = {
    {LogicalDeviceSelect, SerialA}, {IoBaseHigh, 0x03}, {IoBaseLow, 0xF8}, {InterruptLine, 0x04}, {Activate, Active},  // 0x3F8, IRQ 4
    {LogicalDeviceSelect, SerialB}, {IoBaseHigh, 0x02}, {IoBaseLow, 0xF8}, {InterruptLine, 0x03}, {Activate, Active},  // 0x2F8, IRQ 3
};
static_assert(sizeof(RoutingTable) / sizeof(RoutingTable[0]) == 10);

}  // namespace SuperIo
