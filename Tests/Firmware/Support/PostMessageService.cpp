// SPDX-License-Identifier: MIT
#include "PostMessageService.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ServiceRecorder.h"

namespace PostMessageService {
namespace {

// Plays the service side of the POST-message protocol for a test. Install publishes the scenario's
// table and the interface; from then on callers reach the two static protocol functions, which log
// into file-wide state that the accessors read back. String pointers are logged as passed, next to
// copies made at once, and the block copies take their sizes from ServiceRecorder's pool events.
constexpr UINTN MaxRegistrations = 16;

constinit const POST_MESSAGE_ENTRY *gTable = nullptr;
constinit UINTN gCount = 0;
constinit EFI_STATUS gAddStatus = EFI_SUCCESS;
constinit UINTN gTableRequests = 0;
constinit Registration gRegistrations[MaxRegistrations] = {};
constinit UINTN gRegistrationCount = 0;

VOID CopyText(CHAR16 *To, const CHAR16 *From) {
  UINTN Length = 0;
  if (From != nullptr) {
    // Stops at 95 characters, which leaves the last of the 96 places for the terminator. A null
    // string becomes an empty copy.
    for (; From[Length] != u'\0' && Length + 1 < TextCopyLength; ++Length) {
      To[Length] = From[Length];
    }
  }
  To[Length] = u'\0';
}

VOID CopyBlock(BlockCopy &To, const VOID *Buffer) {
  To.Size = 0;
  for (UINTN Index = ServiceRecorder::PoolEventCount(); Index != 0; --Index) {
    const ServiceRecorder::PoolEvent &Event = ServiceRecorder::PoolEventAt(Index - 1);
    if (Event.Kind == ServiceRecorder::PoolKind::Allocate && Event.Buffer == Buffer) {
      // A 40-byte block is copied whole; of a 300-byte block the first 192 bytes are kept and Size
      // says 192.
      To.Size = Event.Size < BlockCopySize ? Event.Size : BlockCopySize;
      CopyMem(To.Bytes, Buffer, To.Size);
      return;
    }
  }
}

EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                 UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute) {
  // A seventeenth call is not recorded, but still gets the configured status.
  if (gRegistrationCount < MaxRegistrations) {
    Registration &Entry = gRegistrations[gRegistrationCount++];
    Entry = {MessageType, MessageId, IdText, Message, Reserved1, Reserved2, Attribute, {}, {}, {}, {},
             ServiceRecorder::PoolEventCount()};
    CopyText(Entry.IdTextCopy, IdText);
    CopyText(Entry.MessageCopy, Message);
    CopyBlock(Entry.IdTextBlock, IdText);
    CopyBlock(Entry.MessageBlock, Message);
  }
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

EFI_STATUS Install(const POST_MESSAGE_ENTRY *Table, UINTN Count) {
  // Only the pointer is kept, so the table must outlive every request for it.
  gTable = Table;
  gCount = Count;
  return gBS->InstallProtocolInterface(&gHandle, &gJorvPostMessageProtocolGuid, EFI_NATIVE_INTERFACE, &gInterface);
}

VOID SetAddStatus(EFI_STATUS Status) { gAddStatus = Status; }
UINTN TableRequests() { return gTableRequests; }
UINTN RegistrationCount() { return gRegistrationCount; }
const Registration &RegistrationAt(UINTN Index) { return gRegistrations[Index]; }

}  // namespace PostMessageService
