// SPDX-License-Identifier: MIT
#include "PlatformPostMessages.h"

#include "PostMessageService.h"
#include "ReportChannel.h"

namespace {

// Supplies a two-entry catalogue and an observer to PostMessageService, which records each message
// and calls Show while the call is in progress. Show turns the strings into ASCII and prints one
// report line.
constexpr POST_MESSAGE_ENTRY Catalogue[] = {
    {0x00000A01, 5, 0x01, {}, u"NMI0A01", u"Front-panel NMI button pressed", u", dump requested"},
    {0x00000B17, 2, 0x04, {}, u"NMI0B17", u"NMI watchdog ", u"armed"},
};

VOID Narrow(const CHAR16 *Text, CHAR8 (&Out)[128]) {
  UINTN Count = 0;
  // A null string comes out empty, and longer text is cut to 127 characters.
  for (; Text != nullptr && *Text != u'\0' && Count + 1 < sizeof(Out); ++Text) {
    Out[Count++] = *Text < 0x80 ? static_cast<CHAR8>(*Text) : '?';
  }
  Out[Count] = '\0';
}

VOID Show(const PostMessageService::Registration &Call, UINTN) {
  CHAR8 Id[128];
  CHAR8 Text[128];
  Narrow(Call.IdText, Id);
  Narrow(Call.Message, Text);
  Report("platform | POST message %a (ID 0x%X, type %u%a, attribute 0x%X): \"%a\"", Id, Call.MessageId,
         Call.MessageType, Call.MessageType == POST_MESSAGE_TYPE_TRANSIENT ? ", shown once" : ", kept", Call.Attribute,
         Text);
}

}  // namespace

EFI_STATUS InstallPlatformPostMessages() {
  return PostMessageService::Install(Catalogue, sizeof(Catalogue) / sizeof(Catalogue[0]), Show);
}

// Counts recorded messages, so it stops rising at MaxRegistrations.
UINTN ShownMessages() { return PostMessageService::RegistrationCount(); }
