// SPDX-License-Identifier: MIT
// A board's hook for a Super I/O at 0x2E/0x2F behind the entry key 0x87 0x87, written as a careful
// porter writes one: it reads the chip's ID first and fails when nothing answers. QEMU's machine
// has no chip there, so under OVMF the hook always fails: the firmware tests' failing hook.
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

namespace {

constexpr UINT16 IndexPort = 0x2E;
constexpr UINT16 DataPort = 0x2F;
constexpr UINT8 EntryKey = 0x87;
constexpr UINT8 ExitKey = 0xAA;
constexpr UINT8 ChipId = 0x20;
constexpr UINT8 Floating = 0xFF;   // what a read of an undecoded port returns

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  IoWrite8(IndexPort, EntryKey);
  IoWrite8(IndexPort, EntryKey);
  IoWrite8(IndexPort, ChipId);
  const UINT8 Id = IoRead8(DataPort);
  IoWrite8(IndexPort, ExitKey);
  return Id == Floating ? RETURN_DEVICE_ERROR : RETURN_SUCCESS;
}
