// SPDX-License-Identifier: MIT
#include "PostMessageCases.h"

#include "BreakpointCatcher.h"
#include "DriverChecks.h"
#include "Machine.h"
#include "PostMessageBlocks.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

using ServiceRecorder::PoolEvent;
using ServiceRecorder::PoolKind;

// Holds the message table with the expected outcomes, and compares them with what one
// ReportPostMessage call makes the driver do. CheckPostMessage notes the recorder, service and
// breakpoint counters, makes the call in a trace window and judges the differences, since the
// counters run on from case to case. For a matching ID, CheckRegistration then finds the pool
// events by their position after the noted count. The registration and the copies of its blocks
// share one index.
constexpr POST_MESSAGE_ENTRY MessageTable[] = {
    {0x00000100, 1, 0x00, {}, u"W0100", u"Unrelated ", u"entry"},
    {0x0000A005, 5, 0x5A, {}, u"ABCD1234", u"Thermal trip at CPU0", u""},
    {0x00002002, 2, 0x81, {}, u"E2002", u"Fan ", u"failure"},
    {0x00002002, 5, 0x00, {}, u"DUP", u"Never ", u"read"},  // a later entry with the same ID
    {0xFFFFFFFF, 3, 0x07, {}, u"", u"", u""},
};
constexpr UINTN MessageTableCount = sizeof(MessageTable) / sizeof(MessageTable[0]);

// An 8-character ID, a 20-character text and an empty tail: 42 + 2 + 18 + 6 bytes. The service
// fails the call, and the strings are released all the same.
constexpr PostMessageCase TransientEntry = {
    "type-5 entry", 0x0000A005, EFI_DEVICE_ERROR, true, 5, 0x5A, u"ABCD1234", u"ABCD1234: Thermal trip at CPU0",
    68, true};
// The size is 10 + 16 + 12 + 6 = 44 bytes for the text, the tail, the ID and the separator. The
// joined message needs only 38, as one terminator replaces four.
constexpr PostMessageCase KeptEntry = {
    "type-2 entry, first of two with its ID", 0x00002002, EFI_SUCCESS, true, 2, 0x81, u"E2002", u"E2002: Fan failure",
    44, false};
constexpr PostMessageCase KeptEntryThroughSecondCopy = {
    "type-2 entry through the second copy", 0x00002002, EFI_SUCCESS, true, 2, 0x81, u"E2002", u"E2002: Fan failure",
    44, false};
// Each empty string still counts its terminator: 2 + 2 + 2 + 6 = 12 bytes, of which the message ":
// " uses 6.
constexpr PostMessageCase EmptyStrings = {
    "entry with empty strings", 0xFFFFFFFF, EFI_SUCCESS, true, 3, 0x07, u"", u": ", 12, false};
// With Registered false, CheckRegistration is not called, so the zero and null expectations are
// not read.
constexpr PostMessageCase UnknownId = {
    "unknown ID", 0x00007777, EFI_SUCCESS, false, 0, 0, nullptr, nullptr, 0, false};

namespace {

// Room for eight characters and a terminator, whatever the length of the ID: "ABCD1234" fills it
// and "E2002" leaves 6 bytes.
constexpr UINTN IdCopySize = 18;

// Past the terminator a zero-filled block must still be zero; a fresh block held 0xA5.
bool ZeroAfterText(const PostMessageBlocks::BlockCopy &Block, UINTN BlockSize, const CHAR16 *Text) {
  // Starts with the terminator's two bytes. "E2002" gives 12, so in an 18-byte block bytes 12 to
  // 17 must be zero.
  UINTN Used = sizeof(CHAR16);
  for (; *Text != u'\0'; ++Text) {
    Used += sizeof(CHAR16);
  }
  // Rejects a wrong size or a text that does not fit before any byte is read, which keeps the loop
  // inside the copy.
  if (Block.Size != BlockSize || Used > Block.Size) {
    return false;
  }
  for (UINTN Index = Used; Index < Block.Size; ++Index) {
    if (Block.Bytes[Index] != 0) {
      return false;
    }
  }
  return true;
}

bool Allocation(const PoolEvent &Event, UINTN Image, UINTN Size) {
  return Event.Kind == PoolKind::Allocate && Event.Image == Image && Event.Type == EfiBootServicesData &&
         Event.Size == Size && Event.Status == EFI_SUCCESS;
}

bool Release(const PoolEvent &Event, UINTN Image, VOID *Buffer) {
  return Event.Kind == PoolKind::Free && Event.Image == Image && Event.Buffer == Buffer && Event.Status == EFI_SUCCESS;
}

VOID CheckRegistration(const PostMessageCase &Case, UINTN Image, UINTN PoolBefore, UINTN RegistrationsBefore) {
  using namespace PostMessageService;
  // The new registration has index RegistrationsBefore, which exists only if the driver made the
  // call.
  if (!CheckEqual("AddPostMessage is called once", RegistrationCount() - RegistrationsBefore, 1)) {
    return;
  }
  const Registration &Call = RegistrationAt(RegistrationsBefore);
  const PostMessageBlocks::CallBlocks &Blocks = PostMessageBlocks::At(RegistrationsBefore);
  CheckEqual("its MessageType", Call.MessageType, Case.MessageType);
  CheckEqual("its MessageId", Call.MessageId, Case.MessageId);
  CheckString("its catalogue ID", Call.IdTextCopy, Case.IdText);
  CheckString("its message", Call.MessageCopy, Case.Message);
  Check(Call.Reserved1 == 0 && Call.Reserved2 == 0, "both 64-bit arguments are 0");
  CheckEqual("its Attribute", Call.Attribute, Case.Attribute);

  // Message buffer first, then the ID copy, both before the call.
  if (!CheckEqual("two blocks are allocated before the call", Blocks.PoolEventsBefore - PoolBefore, 2)) {
    return;
  }
  const PoolEvent &Message = ServiceRecorder::PoolEventAt(PoolBefore);
  const PoolEvent &Id = ServiceRecorder::PoolEventAt(PoolBefore + 1);
  Check(Allocation(Message, Image, Case.MessageSize) && Message.Buffer == Call.Message,
        "the message is a boot-services-data block of the four string sizes");
  Check(Allocation(Id, Image, IdCopySize) && Id.Buffer == Call.IdText,
        "the catalogue ID is a boot-services-data block of 18 bytes");
  Check(ZeroAfterText(Blocks.Message, Case.MessageSize, Case.Message) &&
            ZeroAfterText(Blocks.IdText, IdCopySize, Case.IdText),
        "both blocks are zero past their text");

  // Counts the pool events since the service was called. Two came before it, so the releases sit
  // at PoolBefore + 2 and + 3; After == 2 is tested first because those events may not exist.
  const UINTN After = ServiceRecorder::PoolEventCount() - Blocks.PoolEventsBefore;
  if (Case.Released) {
    Check(After == 2 && Release(ServiceRecorder::PoolEventAt(PoolBefore + 2), Image, Call.Message) &&
              Release(ServiceRecorder::PoolEventAt(PoolBefore + 3), Image, Call.IdText),
          "after the call the message and then the ID are released");
  } else {
    CheckEqual("neither string is released", After, 0);
  }
}

}  // namespace

VOID CheckWithoutService(JORV_NMI_BUTTON_PROTOCOL *Instance) {
  Section("no POST-message service");
  const UINTN PoolBefore = ServiceRecorder::PoolEventCount();
  const UINTN BreakpointsBefore = BreakpointCount();
  BeginWindow("no POST-message service");
  // This ID has an entry in the table, so the case tests the absent service alone. An ID without
  // an entry would be expected to take a breakpoint once the service is there.
  const EFI_STATUS Status = Instance->ReportPostMessage(Instance, KeptEntry.MessageId);
  EndWindow();
  CheckEqual("ReportPostMessage returns EFI_SUCCESS", Status, EFI_SUCCESS);
  CheckEqual("nothing is allocated", ServiceRecorder::PoolEventCount(), PoolBefore);
  CheckEqual("no breakpoint", BreakpointCount(), BreakpointsBefore);
}

VOID CheckPostMessage(const PostMessageCase &Case, JORV_NMI_BUTTON_PROTOCOL *Instance, const LoadedDriver &Driver,
                      UINTN Image) {
  Section(Case.Name);
  // Set for each case, so that the failure TransientEntry asks for does not carry over to the next
  // one.
  PostMessageService::SetAddStatus(Case.AddStatus);
  const UINTN PoolBefore = ServiceRecorder::PoolEventCount();
  const UINTN RegistrationsBefore = PostMessageService::RegistrationCount();
  const UINTN TableRequestsBefore = PostMessageService::TableRequests();
  const UINTN BreakpointsBefore = BreakpointCount();

  BeginWindow(Case.Name);
  const EFI_STATUS Status = Instance->ReportPostMessage(Instance, Case.MessageId);
  EndWindow();

  CheckEqual("ReportPostMessage returns EFI_SUCCESS", Status, EFI_SUCCESS);
  // A driver that kept the table from an earlier call would show a difference of 0.
  CheckEqual("the table is requested anew", PostMessageService::TableRequests() - TableRequestsBefore, 1);
  if (Case.Registered) {
    CheckRegistration(Case, Image, PoolBefore, RegistrationsBefore);
    CheckEqual("no breakpoint", BreakpointCount(), BreakpointsBefore);
  } else {
    CheckEqual("nothing is registered", PostMessageService::RegistrationCount(), RegistrationsBefore);
    CheckEqual("nothing is allocated", ServiceRecorder::PoolEventCount(), PoolBefore);
    CheckBreakpointFrom(Driver, BreakpointsBefore);
  }
}
