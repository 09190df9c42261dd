// SPDX-License-Identifier: MIT
// Routes both legacy serial ports through the Super I/O unless either is already active.
#include <BuildSettings.h>
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>

#include "SuperIo.h"

// The console writes where the settings say; this hook routes the UARTs to its own table. A build
// that moves them needs a hook for its board (see the README's porting section).
static_assert(BuildSettings::SerialRegisterBase == 0 || BuildSettings::SerialRegisterBase == SuperIo::SerialABase,
              "JORV_SERIAL_REGISTER_BASE differs from where this Super I/O hook routes the primary UART");
static_assert(BuildSettings::SerialSecondaryRegisterBase == SuperIo::SerialBBase,
              "JORV_SERIAL_SECONDARY_REGISTER_BASE differs from where this Super I/O hook routes the secondary UART");

namespace SuperIoHook {

static void WriteRegister(UINT8 Index, UINT8 Value) {
  IoWrite8(SuperIo::IndexPort, Index);
  IoWrite8(SuperIo::DataPort, Value);
}

static UINT8 ReadRegister(UINT8 Index) {
  IoWrite8(SuperIo::IndexPort, Index);
  return IoRead8(SuperIo::DataPort);
}

static UINT8 ProbeActivate(SuperIo::LogicalDevice Device) {
  WriteRegister(SuperIo::LogicalDeviceSelect, Device);
  return ReadRegister(SuperIo::Activate);
}

}  // namespace SuperIoHook
using namespace SuperIoHook;

RETURN_STATUS PlatformHookSerialPortInitialize(VOID) {
  // Both probes go out before either answer is looked at.
  const UINT8 SerialAState = ProbeActivate(SuperIo::SerialA);
  const UINT8 SerialBState = ProbeActivate(SuperIo::SerialB);
  if (SerialAState == SuperIo::Active || SerialBState == SuperIo::Active) {
    return RETURN_SUCCESS;
  }
  for (const SuperIo::RegisterWrite &Entry : SuperIo::RoutingTable) {
    WriteRegister(Entry.Index, Entry.Value);
  }
  return RETURN_SUCCESS;
}
