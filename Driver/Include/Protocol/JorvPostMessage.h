// SPDX-License-Identifier: MIT
// JORV_POST_MESSAGE_PROTOCOL: the platform's POST-message service.
//
// C and C++. Include the platform's UEFI base types first (EFI_GUID, EFI_STATUS, EFIAPI, UINT8,
// UINT32, UINT64, UINTN, CHAR16, VOID); this header includes nothing.
//
// The service publishes a table of POST messages and accepts composed messages for display or
// logging. It is installed under gJorvPostMessageProtocolGuid. Its entry points do not receive the
// interface pointer. The NMI-button driver locates the service and requests its table anew for
// every message, at its own caller's TPL (TPL_NOTIFY or below), and calls AddPostMessage at most
// once per message.
//
// Layout of the interface (64-bit members):
//   offset  0  AddPostMessage
//   offset  8  reserved for the service
//   offset 16  reserved for the service
//   offset 24  GetMessageTable
#ifndef JORV_POST_MESSAGE_PROTOCOL_H_
#define JORV_POST_MESSAGE_PROTOCOL_H_

#define JORV_POST_MESSAGE_PROTOCOL_GUID {0xB233061C, 0xA140, 0x43BF, {0xB1, 0x27, 0x22, 0xD9, 0x3A, 0xA6, 0x02, 0xA7}}

// Messages of this type are registered for the moment only: the caller releases both strings as
// soon as AddPostMessage returns, so the service must not keep them.
#define POST_MESSAGE_TYPE_TRANSIENT 5

// The longest catalogue ID a caller expects, in characters.
#define POST_MESSAGE_ID_TEXT_LENGTH 8

#ifdef __cplusplus
extern "C" {
#endif

// One entry of the service's message table; entries are contiguous, 40 bytes apart. The table and
// its strings belong to the service; every string pointer is non-null and NUL-terminated.
//   offset  0 MessageId, 4 MessageType, 8 Attribute, 9..15 Reserved, 16 IdText, 24 Text, 32 TextTail
typedef struct POST_MESSAGE_ENTRY {
  UINT32 MessageId;
  UINT32 MessageType;  // handed back to AddPostMessage
  UINT8 Attribute;     // handed back to AddPostMessage
  UINT8 Reserved[7];
  const CHAR16 *IdText;    // catalogue ID, at most POST_MESSAGE_ID_TEXT_LENGTH characters
  const CHAR16 *Text;      // first part of the message text
  const CHAR16 *TextTail;  // second part, joined directly to Text
} POST_MESSAGE_ENTRY;

// Registers one composed message. IdText is the catalogue ID, Message the full text
// ("<IdText>: <Text><TextTail>"); both are pool strings that stay the service's to keep, except
// for messages of POST_MESSAGE_TYPE_TRANSIENT. Reserved1 and Reserved2 are passed as 0.
typedef EFI_STATUS(EFIAPI *JORV_ADD_POST_MESSAGE)(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText,
                                                  CHAR16 *Message, UINT64 Reserved1, UINT64 Reserved2,
                                                  UINT8 Attribute);

// On success writes the address of the first entry to *Table and the number of entries to *Count.
typedef EFI_STATUS(EFIAPI *JORV_GET_MESSAGE_TABLE)(POST_MESSAGE_ENTRY **Table, UINTN *Count);

typedef struct JORV_POST_MESSAGE_PROTOCOL {
  JORV_ADD_POST_MESSAGE AddPostMessage;
  VOID *Reserved1;
  VOID *Reserved2;
  JORV_GET_MESSAGE_TABLE GetMessageTable;
} JORV_POST_MESSAGE_PROTOCOL;

extern const EFI_GUID gJorvPostMessageProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif  // JORV_POST_MESSAGE_PROTOCOL_H_
