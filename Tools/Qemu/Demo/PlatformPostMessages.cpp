// SPDX-License-Identifier: MIT
#include "PlatformPostMessages.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/JorvPostMessage.h>

#include "ReportChannel.h"

namespace {

constexpr POST_MESSAGE_ENTRY Catalogue[] = {
    {0x00000A01, 5, 0x01, {}, u"NMI0A01", u"Front-panel NMI button pressed", u", dump requested"},
    {0x00000B17, 2, 0x04, {}, u"NMI0B17", u"NMI watchdog ", u"armed"},
};

constinit UINTN gShown = 0;

VOID Narrow(const CHAR16 *Text, CHAR8 (&Out)[128]) {
  UINTN Count = 0;
  for (; Text != nullptr && *Text != u'\0' && Count + 1 < sizeof(Out); ++Text) {
    Out[Count++] = *Text < 0x80 ? static_cast<CHAR8>(*Text) : '?';
  }
  Out[Count] = '\0';
}

EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message, UINT64,
                                 UINT64, UINT8 Attribute) {
  CHAR8 Id[128];
  CHAR8 Text[128];
  Narrow(IdText, Id);
  Narrow(Message, Text);
  ++gShown;
  Report("platform | POST message %a (ID 0x%X, type %u%a, attribute 0x%X): \"%a\"", Id, MessageId, MessageType,
         MessageType == POST_MESSAGE_TYPE_TRANSIENT ? ", shown once" : ", kept", Attribute, Text);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
  *Table = const_cast<POST_MESSAGE_ENTRY *>(Catalogue);
  *Count = sizeof(Catalogue) / sizeof(Catalogue[0]);
  return EFI_SUCCESS;
}

constinit JORV_POST_MESSAGE_PROTOCOL gService = {AddPostMessage, nullptr, nullptr, GetMessageTable};
constinit EFI_HANDLE gHandle = nullptr;

}  // namespace

EFI_STATUS InstallPlatformPostMessages() {
  return gBS->InstallProtocolInterface(&gHandle, &gJorvPostMessageProtocolGuid, EFI_NATIVE_INTERFACE, &gService);
}

UINTN ShownMessages() { return gShown; }
