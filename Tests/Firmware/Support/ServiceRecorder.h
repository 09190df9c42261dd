// SPDX-License-Identifier: MIT
// Stands between the driver and the boot services it calls, to record exactly what the driver
// hands them and, for a test, to make one protocol installation fail. Only calls made from code
// inside a watched driver image are recorded; all others pass straight through.
#pragma once

#include <Uefi/UefiTables.h>

#include "DriverImage.h"

namespace ServiceRecorder {

inline constexpr UINTN MaxPairs = 3;
inline constexpr UINT8 FreshPoolFill = 0xA5;  // what a new pool block holds before the driver writes it

enum class PoolKind { Allocate, Free };

struct PoolEvent {
  PoolKind Kind;
  UINTN Image;  // index of the watched image that called
  EFI_MEMORY_TYPE Type;
  UINTN Size;
  VOID *Buffer;
  EFI_STATUS Status;
};

struct ProtocolEvent {
  bool Install;
  UINTN Image;
  EFI_HANDLE *HandleArgument;  // installations: where the handle goes
  EFI_HANDLE HandleAtCall;     // the handle the call names (for installations: *HandleArgument on entry)
  EFI_HANDLE HandleAfter;      // installations: *HandleArgument on return
  UINTN Pairs;
  bool Terminated;  // the list ended with a null GUID within MaxPairs
  EFI_GUID Guid[MaxPairs];  // copied at the call: the caller's image may be gone later
  VOID *Interface[MaxPairs];
  EFI_STATUS Status;
};

VOID Attach();
VOID Detach();
// Returns the index that events from this image carry.
UINTN Watch(const LoadedDriver &Driver);

// Installations of this GUID from a watched image fail with Status without reaching the firmware.
VOID FailInstallation(const EFI_GUID *Guid, EFI_STATUS Status);

UINTN PoolEventCount();
const PoolEvent &PoolEventAt(UINTN Index);
UINTN ProtocolEventCount();
const ProtocolEvent &ProtocolEventAt(UINTN Index);

}  // namespace ServiceRecorder
