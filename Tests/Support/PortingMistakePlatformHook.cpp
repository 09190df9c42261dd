// SPDX-License-Identifier: MIT
// Platform hooks with one porting mistake each, as the board simulator must catch them; the build
// picks one with JORV_TEST_HOOK_MISTAKE:
//   1  selects and activates both serial devices but never writes their base registers;
//   2  sends the entry key 0x87 0x87, then the exit key 0xAA, and only then routes;
//   3  routes both devices, then deactivates them again.
// Each returns RETURN_SUCCESS, as a hook that means well does.
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

#include "../../Driver/Library/SuperIoPlatformHookLib/SuperIo.h"

namespace {

[[maybe_unused]] constexpr UINT8 EntryKey = 0x87;
[[maybe_unused]] constexpr UINT8 ExitKey = 0xAA;

void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(SuperIo::IndexPort, Index);
  IoWrite8(SuperIo::DataPort, Value);
}

[[maybe_unused]] void Route() {
  for (const SuperIo::RegisterWrite &Entry : SuperIo::RoutingTable) {
    WriteRegister(Entry.Index, Entry.Value);
  }
}

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  [[maybe_unused]] constexpr SuperIo::LogicalDevice Devices[] = {SuperIo::SerialA, SuperIo::SerialB};
#if JORV_TEST_HOOK_MISTAKE == 1
  for (const SuperIo::LogicalDevice Device : Devices) {
    WriteRegister(SuperIo::LogicalDeviceSelect, Device);
    WriteRegister(SuperIo::Activate, SuperIo::Active);
  }
#elif JORV_TEST_HOOK_MISTAKE == 2
  IoWrite8(SuperIo::IndexPort, EntryKey);
  IoWrite8(SuperIo::IndexPort, EntryKey);
  IoWrite8(SuperIo::IndexPort, ExitKey);
  Route();
#elif JORV_TEST_HOOK_MISTAKE == 3
  Route();
  for (const SuperIo::LogicalDevice Device : Devices) {
    WriteRegister(SuperIo::LogicalDeviceSelect, Device);
    WriteRegister(SuperIo::Activate, 0x00);
  }
#else
#error "JORV_TEST_HOOK_MISTAKE names no mistake"
#endif
  return RETURN_SUCCESS;
}
