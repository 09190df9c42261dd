// SPDX-License-Identifier: MIT
#include "PostMessageService.h"

#include <Library/UefiBootServicesTableLib.h>

namespace PostMessageService {
namespace {

// Plays the service side of the POST-message protocol from one static interface and one set of
// globals. Install publishes the interface with a table and an optional observer; callers then
// reach AddPostMessage and GetMessageTable through it. Added messages land in a fixed array that
// the accessors read back. Neither Install nor Uninstall clears the records or counters, so they
// run on across installations.
constinit const POST_MESSAGE_ENTRY *gTable = nullptr;
constinit UINTN gCount = 0;
constinit Observer gOnAdd = nullptr;
constinit EFI_STATUS gAddStatus = EFI_SUCCESS;
constinit UINTN gTableRequests = 0;
constinit Registration gRegistrations[MaxRegistrations] = {};
constinit UINTN gRegistrationCount = 0;

VOID CopyText(CHAR16 *To, const CHAR16 *From) {
  UINTN Length = 0;
  if (From != nullptr) {
    // Keeps at most 95 characters, leaving the last element for the terminator; a null source
    // yields an empty copy.
    for (; From[Length] != u'\0' && Length + 1 < TextCopyLength; ++Length) {
      To[Length] = From[Length];
    }
  }
  To[Length] = u'\0';
}

EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                 UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute) {
  if (gRegistrationCount < MaxRegistrations) {
    const UINTN Index = gRegistrationCount++;
    Registration &Entry = gRegistrations[Index];
    // The caller's pointers are kept beside the copies; only the copies stay readable once the
    // strings are freed.
    Entry = {MessageType, MessageId, IdText, Message, Reserved1, Reserved2, Attribute, {}, {}};
    CopyText(Entry.IdTextCopy, IdText);
    CopyText(Entry.MessageCopy, Message);
    if (gOnAdd != nullptr) {
      gOnAdd(Entry, Index);
    }
  }
  // Returned even when the array is full, so a caller can't tell that its message went unrecorded.
  return gAddStatus;
}

EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
  ++gTableRequests;
  *Table = const_cast<POST_MESSAGE_ENTRY *>(gTable);
  *Count = gCount;
  return EFI_SUCCESS;
}

constinit JORV_POST_MESSAGE_PROTOCOL gInterface = {AddPostMessage, nullptr, nullptr, GetMessageTable};
constinit EFI_HANDLE gHandle = nullptr;

}  // namespace

EFI_STATUS Install(const POST_MESSAGE_ENTRY *Table, UINTN Count, Observer OnAdd) {
  gTable = Table;
  gCount = Count;
  gOnAdd = OnAdd;
  // A null gHandle makes the firmware create a handle and store it here for Uninstall.
  return gBS->InstallProtocolInterface(&gHandle, &gJorvPostMessageProtocolGuid, EFI_NATIVE_INTERFACE, &gInterface);
}

EFI_STATUS Uninstall() {
  const EFI_STATUS Status = gBS->UninstallProtocolInterface(gHandle, &gJorvPostMessageProtocolGuid, &gInterface);
  if (!EFI_ERROR(Status)) {
    // Cleared so that a later Install asks for a new handle instead of passing a stale one.
    gHandle = nullptr;  // the handle went with its last protocol
  }
  return Status;
}

VOID SetAddStatus(EFI_STATUS Status) { gAddStatus = Status; }
UINTN TableRequests() { return gTableRequests; }
UINTN RegistrationCount() { return gRegistrationCount; }
// Index must be below RegistrationCount().
const Registration &RegistrationAt(UINTN Index) { return gRegistrations[Index]; }

}  // namespace PostMessageService
