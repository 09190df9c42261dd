// SPDX-License-Identifier: MIT
// A POST-message service of the test's own: it publishes a message table given by the scenario
// and records every AddPostMessage call, with copies of both strings as they were at the call.
#pragma once

#include <Uefi/UefiTables.h>

#include <Protocol/JorvPostMessage.h>

namespace PostMessageService {

inline constexpr UINTN TextCopyLength = 96;
inline constexpr UINTN BlockCopySize = 192;

// The bytes of a recorded pool block as they were during the call; the block itself may be
// released and reused afterwards.
struct BlockCopy {
  UINTN Size;  // 0 when the pointer is not a recorded block
  UINT8 Bytes[BlockCopySize];
};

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
  BlockCopy IdTextBlock;
  BlockCopy MessageBlock;
  UINTN PoolEventsBefore;  // pool events recorded when the call came in
};

// Installs the service on a new handle, serving Table.
EFI_STATUS Install(const POST_MESSAGE_ENTRY *Table, UINTN Count);

// What the next AddPostMessage calls return.
VOID SetAddStatus(EFI_STATUS Status);

UINTN TableRequests();
UINTN RegistrationCount();
const Registration &RegistrationAt(UINTN Index);

}  // namespace PostMessageService
