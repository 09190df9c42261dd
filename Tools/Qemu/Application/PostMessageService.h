// SPDX-License-Identifier: MIT
// The platform's POST-message service, as the applications play it: it serves the message table
// its user gives and records every AddPostMessage call, with copies of both strings as they were
// at the call. A user that must see more of a call (the pool blocks behind the strings, a line on
// its screen) is handed each one while the call is still in progress.
#pragma once

#include <Uefi/UefiTables.h>

#include <Protocol/JorvPostMessage.h>

namespace PostMessageService {

inline constexpr UINTN TextCopyLength = 96;
inline constexpr UINTN MaxRegistrations = 16;  // calls past these are answered, not recorded

struct Registration {
  UINT32 MessageType;
  UINT32 MessageId;
  CHAR16 *IdText;
  CHAR16 *Message;
  UINT64 Reserved1;
  UINT64 Reserved2;
  UINT8 Attribute;
  CHAR16 IdTextCopy[TextCopyLength];
  CHAR16 MessageCopy[TextCopyLength];
};

// Runs inside AddPostMessage once the call is recorded as registration Index: both strings are
// still as the caller handed them.
using Observer = VOID (*)(const Registration &Call, UINTN Index);

// Installs the service on a new handle, serving Table; OnAdd, when given, sees each recorded call.
EFI_STATUS Install(const POST_MESSAGE_ENTRY *Table, UINTN Count, Observer OnAdd = nullptr);
// Takes the service off its handle again.
EFI_STATUS Uninstall();

// What the next AddPostMessage calls return.
VOID SetAddStatus(EFI_STATUS Status);

UINTN TableRequests();
UINTN RegistrationCount();
const Registration &RegistrationAt(UINTN Index);

}  // namespace PostMessageService
