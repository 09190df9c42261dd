// SPDX-License-Identifier: MIT
// A POST-message service for the host. It serves a table, the caller's own entries or one laid
// out with its strings in guarded memory, and records every call in order, each AddPostMessage
// with the strings and the whole pool blocks as they were at the call. Statuses and failures are
// the caller's to set; the strings of messages that are not of type 5 can be held, as a real
// service holds them, and given back later.
#pragma once

#include "Firmware/SimFirmware.h"
#include "GuardedMemory.h"

#include <Protocol/JorvPostMessage.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

class PostMessageService {
 public:
  // One entry of a table laid out in guarded memory.
  struct Message {
    UINT32 MessageId;
    UINT32 MessageType;
    UINT8 Attribute;
    std::u16string IdText;
    std::u16string Text;
    std::u16string TextTail;
  };

  struct Registration {
    UINT32 MessageType = 0;
    UINT32 MessageId = 0;
    CHAR16 *IdText = nullptr;
    CHAR16 *Message = nullptr;
    UINT64 Reserved1 = 0;
    UINT64 Reserved2 = 0;
    UINT8 Attribute = 0;
    std::u16string IdString;  // up to the terminator, read only inside the block
    std::u16string MessageString;
    // As found at the pointer, which may lie anywhere in a live block, for showing; a note in <>
    // where there is no string to read.
    std::u16string IdFound;
    std::u16string MessageFound;
    std::vector<UINT8> IdBlock;  // the whole live EfiBootServicesData block at the call; empty if none
    std::vector<UINT8> MessageBlock;
    size_t FirmwareCallsBefore = 0;        // the firmware's calls made before this one
    size_t PoolBlocks = 0;                 // pool blocks allocated so far, released ones included
  };

  // The table is Table, as the caller fills it.
  PostMessageService();
  // The table and its strings in guarded memory, which the driver may only read (Untouched).
  explicit PostMessageService(const std::vector<Message> &Messages);
  ~PostMessageService();
  PostMessageService(const PostMessageService &) = delete;
  PostMessageService &operator=(const PostMessageService &) = delete;

  EFI_STATUS Install(SimFirmware &Firmware);

  std::vector<POST_MESSAGE_ENTRY> Table;  // unused with a guarded table
  std::optional<POST_MESSAGE_ENTRY *> TableAt;  // served in place of either: the caller's memory, or null
  std::optional<UINTN> Count;                   // the number of entries reported, unless the table's own
  // With an error status, GetMessageTable still writes a table and a count no caller may use.
  bool PoisonOnError = false;
  EFI_STATUS TableStatus = EFI_SUCCESS;
  EFI_STATUS AddStatus = EFI_SUCCESS;
  // Asked before each operation ("GetMessageTable", "AddPostMessage"); a status makes it fail so.
  std::function<std::optional<EFI_STATUS>(const char *Operation)> Fault;
  // The strings of each registration not of type 5 become the service's, whatever the call answers.
  bool HoldsStrings = false;

  // Every call, in order.
  struct Call {
    const char *Operation;
    EFI_STATUS Status;
    size_t FirmwareCallsBefore;  // the firmware's calls made before this one
    bool NullOutput = false;     // GetMessageTable given a null pointer to write to
    UINTN Count = 0;             // GetMessageTable: the entries reported
    std::optional<size_t> Registered;  // AddPostMessage: its place in Registrations
  };
  std::vector<Call> Calls;
  unsigned TableRequests = 0;
  std::vector<Registration> Registrations;

  // The guarded table and its strings are as they were laid out.
  bool Untouched() const;
  // Gives the held strings back with FreePool; the statuses it answered, in order.
  std::vector<EFI_STATUS> ReleaseHeld(EFI_BOOT_SERVICES *BootServices);

  EFI_HANDLE Handle = nullptr;

 private:
  static EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count);
  static EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                          UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute);
  std::optional<EFI_STATUS> Ask(const char *Operation) const;
  Call &Record(const char *Operation, EFI_STATUS Status, size_t FirmwareCallsBefore);

  static inline PostMessageService *Current = nullptr;
  std::unique_ptr<JORV_POST_MESSAGE_PROTOCOL> Interface_;  // a block of its own: a read past it shows
  size_t GuardedEntries_ = 0;
  std::deque<GuardedString> Strings_;  // stays in place as it grows
  std::optional<GuardedMemory> GuardedTable_;
  std::vector<UINT8> Pristine_;
  std::vector<void *> Held_;
};

}  // namespace Sim
