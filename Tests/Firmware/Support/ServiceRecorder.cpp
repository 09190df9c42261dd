// SPDX-License-Identifier: MIT
#include "ServiceRecorder.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace ServiceRecorder {
namespace {

// Replaces four boot services with functions that forward to the saved originals and log what went
// in and came out. Watch adds an image; each hook looks its return address up among those images
// to decide whether to log the call. Attach must run before any hook can forward, and Detach puts
// the saved pointers back. The logs have a fixed size and are only appended to, so an event's
// index stays valid.
constexpr UINTN MaxImages = 4;
constexpr UINTN MaxEvents = 64;
// The largest UINTN, which no image index below MaxImages can equal.
constexpr UINTN NotWatched = ~UINTN(0);

constinit LoadedDriver gImages[MaxImages] = {};
constinit UINTN gImageCount = 0;

constinit PoolEvent gPoolEvents[MaxEvents] = {};
constinit UINTN gPoolEventCount = 0;
constinit ProtocolEvent gProtocolEvents[MaxEvents] = {};
constinit UINTN gProtocolEventCount = 0;

constinit const EFI_GUID *gFailingGuid = nullptr;
constinit EFI_STATUS gFailingStatus = EFI_SUCCESS;

constinit EFI_ALLOCATE_POOL gAllocatePool = nullptr;
constinit EFI_FREE_POOL gFreePool = nullptr;
constinit EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES gInstall = nullptr;
constinit EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES gUninstall = nullptr;

// Gives the index of the first watched image that contains the return address.
UINTN WatchedImageOf(VOID *Caller) {
  for (UINTN Index = 0; Index < gImageCount; ++Index) {
    if (InsideImage(gImages[Index], reinterpret_cast<UINTN>(Caller))) {
      return Index;
    }
  }
  return NotWatched;
}

VOID RecordPool(const PoolEvent &Event) {
  // Once 64 events are stored, later ones are dropped and the count stays at 64, so a test that
  // reads 64 can't tell whether more came.
  if (gPoolEventCount < MaxEvents) {
    gPoolEvents[gPoolEventCount++] = Event;
  }
}

ProtocolEvent *NewProtocolEvent() { return gProtocolEventCount < MaxEvents ? &gProtocolEvents[gProtocolEventCount++] : nullptr; }

EFI_STATUS EFIAPI RecordingAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  // The return address has to be taken in the hook itself: inside a helper it would point into
  // this file instead of the driver.
  const UINTN Image = WatchedImageOf(__builtin_return_address(0));
  const EFI_STATUS Status = gAllocatePool(Type, Size, Buffer);
  if (Image != NotWatched) {
    // Garbage in a fresh block shows whether the driver clears what it asked for.
    if (!EFI_ERROR(Status)) {
      SetMem(*Buffer, Size, FreshPoolFill);
    }
    // A failed allocation is logged with a null buffer, since the caller's variable may hold
    // anything then.
    RecordPool({PoolKind::Allocate, Image, Type, Size, EFI_ERROR(Status) ? nullptr : *Buffer, Status});
  }
  return Status;
}

EFI_STATUS EFIAPI RecordingFreePool(VOID *Buffer) {
  const UINTN Image = WatchedImageOf(__builtin_return_address(0));
  const EFI_STATUS Status = gFreePool(Buffer);
  if (Image != NotWatched) {
    // A release passes neither type nor size, so those two fields hold fillers with no meaning.
    RecordPool({PoolKind::Free, Image, EfiReservedMemoryType, 0, Buffer, Status});
  }
  return Status;
}

// Reads the GUID and interface pairs up to the null GUID that ends them.
VOID ReadPairs(ProtocolEvent &Event, const EFI_GUID *(&Guids)[MaxPairs], VA_LIST Marker) {
  Event.Pairs = 0;
  Event.Terminated = false;
  while (Event.Pairs < MaxPairs) {
    const EFI_GUID *Guid = VA_ARG(Marker, const EFI_GUID *);
    if (Guid == nullptr) {
      Event.Terminated = true;
      return;
    }
    Guids[Event.Pairs] = Guid;
    Event.Guid[Event.Pairs] = *Guid;
    Event.Interface[Event.Pairs] = VA_ARG(Marker, VOID *);
    ++Event.Pairs;
  }
  // Three pairs have been read, so the next argument must be the null GUID. With a fourth pair it
  // is that pair's GUID, and Terminated stays false.
  Event.Terminated = VA_ARG(Marker, const EFI_GUID *) == nullptr;
}

// The caller's own GUID pointers go on, as the firmware may keep them.
template <typename SERVICE, typename HANDLE>
EFI_STATUS Forward(SERVICE Service, HANDLE Handle, const ProtocolEvent &Event, const EFI_GUID *(&Guids)[MaxPairs]) {
  // C++ can't pass a variable argument list on to another variadic function, so each pair count
  // has its own call. An empty list ends in the default case and never reaches the firmware.
  switch (Event.Pairs) {
    case 1:
      return Service(Handle, Guids[0], Event.Interface[0], nullptr);
    case 2:
      return Service(Handle, Guids[0], Event.Interface[0], Guids[1], Event.Interface[1], nullptr);
    case 3:
      return Service(Handle, Guids[0], Event.Interface[0], Guids[1], Event.Interface[1], Guids[2],
                     Event.Interface[2], nullptr);
    default:
      return EFI_INVALID_PARAMETER;
  }
}

EFI_STATUS EFIAPI RecordingInstall(EFI_HANDLE *Handle, ...) {
  const UINTN Image = WatchedImageOf(__builtin_return_address(0));
  ProtocolEvent Event = {};
  Event.Install = true;
  Event.Image = Image;
  Event.HandleArgument = Handle;
  // Read before forwarding, because the firmware writes a new handle here when it is given a null
  // one.
  Event.HandleAtCall = Handle != nullptr ? *Handle : nullptr;
  const EFI_GUID *Guids[MaxPairs] = {};
  VA_LIST Marker;
  VA_START(Marker, Handle);
  ReadPairs(Event, Guids, Marker);
  VA_END(Marker);

  // Only the first GUID of the list is compared: a call that names the failing GUID second is
  // forwarded as usual.
  if (Image != NotWatched && gFailingGuid != nullptr && Event.Pairs != 0 && CompareGuid(&Event.Guid[0], gFailingGuid)) {
    Event.Status = gFailingStatus;
  } else {
    // A list that did not end within MaxPairs is refused, as forwarding it would silently drop the
    // remaining pairs.
    Event.Status = Event.Terminated ? Forward(gInstall, Handle, Event, Guids) : EFI_INVALID_PARAMETER;
  }
  Event.HandleAfter = Handle != nullptr ? *Handle : nullptr;
  if (Image != NotWatched) {
    if (ProtocolEvent *Slot = NewProtocolEvent()) {
      *Slot = Event;
    }
  }
  return Event.Status;
}

EFI_STATUS EFIAPI RecordingUninstall(EFI_HANDLE Handle, ...) {
  const UINTN Image = WatchedImageOf(__builtin_return_address(0));
  ProtocolEvent Event = {};
  Event.Install = false;
  Event.Image = Image;
  Event.HandleAtCall = Handle;
  const EFI_GUID *Guids[MaxPairs] = {};
  VA_LIST Marker;
  VA_START(Marker, Handle);
  ReadPairs(Event, Guids, Marker);
  VA_END(Marker);
  Event.Status = Event.Terminated ? Forward(gUninstall, Handle, Event, Guids) : EFI_INVALID_PARAMETER;
  if (Image != NotWatched) {
    if (ProtocolEvent *Slot = NewProtocolEvent()) {
      *Slot = Event;
    }
  }
  return Event.Status;
}

}  // namespace

VOID Attach() {
  // The originals are saved before the table is changed. A second Attach without a Detach between
  // them would save the hooks as originals, and each would then call itself without end.
  gAllocatePool = gBS->AllocatePool;
  gFreePool = gBS->FreePool;
  gInstall = gBS->InstallMultipleProtocolInterfaces;
  gUninstall = gBS->UninstallMultipleProtocolInterfaces;
  gBS->AllocatePool = RecordingAllocatePool;
  gBS->FreePool = RecordingFreePool;
  gBS->InstallMultipleProtocolInterfaces = RecordingInstall;
  gBS->UninstallMultipleProtocolInterfaces = RecordingUninstall;
}

VOID Detach() {
  // Needs an earlier Attach; without one the saved pointers are null.
  gBS->AllocatePool = gAllocatePool;
  gBS->FreePool = gFreePool;
  gBS->InstallMultipleProtocolInterfaces = gInstall;
  gBS->UninstallMultipleProtocolInterfaces = gUninstall;
}

UINTN Watch(const LoadedDriver &Driver) {
  // With four images already held, the driver is not added and its calls go unrecorded.
  if (gImageCount == MaxImages) {
    return NotWatched;
  }
  gImages[gImageCount] = Driver;
  return gImageCount++;
}

VOID FailInstallation(const EFI_GUID *Guid, EFI_STATUS Status) {
  // The pointer is kept and read at each later installation, so the GUID must stay valid until
  // then. Null turns the failure off.
  gFailingGuid = Guid;
  gFailingStatus = Status;
}

UINTN PoolEventCount() { return gPoolEventCount; }
const PoolEvent &PoolEventAt(UINTN Index) { return gPoolEvents[Index]; }
UINTN ProtocolEventCount() { return gProtocolEventCount; }
const ProtocolEvent &ProtocolEventAt(UINTN Index) { return gProtocolEvents[Index]; }

}  // namespace ServiceRecorder
