// SPDX-License-Identifier: MIT
// A platform hook that checks the Super I/O before routing through it, as a careful port does:
// when nothing answers at its ports (both activate registers read all ones) it returns
// RETURN_DEVICE_ERROR; otherwise it routes both serial devices as the default hook does.
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

#include "../../Driver/Library/SuperIoPlatformHookLib/SuperIo.h"

namespace {

constexpr UINT8 Floating = 0xFF;  // what a read of a port nothing decodes gives

void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(SuperIo::IndexPort, Index);
  IoWrite8(SuperIo::DataPort, Value);
}

UINT8 ProbeActivate(SuperIo::LogicalDevice Device) {
  WriteRegister(SuperIo::LogicalDeviceSelect, Device);
  IoWrite8(SuperIo::IndexPort, SuperIo::Activate);
  return IoRead8(SuperIo::DataPort);
}

}  // namespace

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  const UINT8 SerialA = ProbeActivate(SuperIo::SerialA);
  const UINT8 SerialB = ProbeActivate(SuperIo::SerialB);
  if (SerialA == Floating && SerialB == Floating) {
    return RETURN_DEVICE_ERROR;
  }
  if (SerialA == SuperIo::Active || SerialB == SuperIo::Active) {
    return RETURN_SUCCESS;
  }
  for (const SuperIo::RegisterWrite &Entry : SuperIo::RoutingTable) {
    WriteRegister(Entry.Index, Entry.Value);
  }
  return RETURN_SUCCESS;
}
