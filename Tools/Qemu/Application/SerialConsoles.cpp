// SPDX-License-Identifier: MIT
#include "SerialConsoles.h"

#include <Library/UefiBootServicesTableLib.h>

#include "FirmwareProtocols.h"

// Looks up the handles carrying the serial-I/O protocol, disconnects all drivers from each and
// counts the successes; a failed lookup gives 0.
UINTN DisconnectSerialConsoles() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &SerialIoProtocolGuid, nullptr, &Count, &Handles))) {
    return 0;
  }
  UINTN Disconnected = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (!EFI_ERROR(gBS->DisconnectController(Handles[Index], nullptr, nullptr))) {
      ++Disconnected;
    }
  }
  // LocateHandleBuffer allocated the array for its caller to free.
  gBS->FreePool(Handles);
  return Disconnected;
}
