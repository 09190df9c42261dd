// SPDX-License-Identifier: MIT
// Turns a POST message ID into the two strings the POST-message service registers.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/JorvRegisterPostMessageLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/JorvPostMessage.h>

extern "C" constinit const EFI_GUID gJorvPostMessageProtocolGuid = JORV_POST_MESSAGE_PROTOCOL_GUID;

namespace PostMessageRegistration {

constexpr CHAR16 Separator[] = u": ";
// Room for a catalogue ID of the usual length and its terminator.
constexpr UINTN FinalVormIdSize = (POST_MESSAGE_ID_TEXT_LENGTH + 1) * sizeof(CHAR16);

// Composes and hands over one entry's message; the status of the registration, or
// EFI_OUT_OF_RESOURCES when a string could not be allocated.
static EFI_STATUS RegisterEntry(const JORV_POST_MESSAGE_PROTOCOL *PostMessage, const POST_MESSAGE_ENTRY &Entry) {
  const UINTN MessageSize = StrSize(Entry.Text) + StrSize(Entry.TextTail) + StrSize(Entry.IdText) + sizeof(Separator);
  auto *FinalMsg = static_cast<CHAR16 *>(AllocateZeroPool(MessageSize));
  ASSERT_NOT_NULL(FinalMsg);
  if (FinalMsg == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  StrCat(FinalMsg, Entry.IdText);
  StrCat(FinalMsg, Separator);
  StrCat(FinalMsg, Entry.Text);
  StrCat(FinalMsg, Entry.TextTail);

  // A catalogue ID longer than usual gets a copy buffer that holds it whole.
  const UINTN IdSize = StrSize(Entry.IdText);
  auto *FinalVormId = static_cast<CHAR16 *>(AllocateZeroPool(IdSize > FinalVormIdSize ? IdSize : FinalVormIdSize));
  ASSERT_NOT_NULL(FinalVormId);
  if (FinalVormId == nullptr) {
    FreePool(FinalMsg);
    return EFI_OUT_OF_RESOURCES;
  }
  StrCpy(FinalVormId, Entry.IdText);

  const EFI_STATUS Status =
      PostMessage->AddPostMessage(Entry.MessageType, Entry.MessageId, FinalVormId, FinalMsg, 0, 0, Entry.Attribute);

  if (Entry.MessageType == POST_MESSAGE_TYPE_TRANSIENT) {
    FreePool(FinalMsg);
    FreePool(FinalVormId);
  }
  return Status;
}

}  // namespace PostMessageRegistration
using namespace PostMessageRegistration;

EFI_STATUS JorvRegisterPostMessage(UINT32 MessageId) {
  JORV_POST_MESSAGE_PROTOCOL *PostMessage = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gJorvPostMessageProtocolGuid, nullptr, reinterpret_cast<VOID **>(&PostMessage));
  if (EFI_ERROR(Status)) {
    return Status;
  }

  POST_MESSAGE_ENTRY *Table = nullptr;
  UINTN Count = 0;
  Status = PostMessage->GetMessageTable(&Table, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  BOOLEAN IsMessageFound = FALSE;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Table[Index].MessageId == MessageId) {
      IsMessageFound = TRUE;
      Status = RegisterEntry(PostMessage, Table[Index]);
      break;
    }
  }
  ASSERT(IsMessageFound);
  return Status;
}
