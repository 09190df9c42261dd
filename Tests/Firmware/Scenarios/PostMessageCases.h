// SPDX-License-Identifier: MIT
// ReportPostMessage under firmware: the service's table, and what each requested ID must make
// the driver allocate, hand to AddPostMessage and release.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

#include "DriverImage.h"

extern const POST_MESSAGE_ENTRY MessageTable[];
extern const UINTN MessageTableCount;

struct PostMessageCase {
  const CHAR8 *Name;
  UINT32 MessageId;
  EFI_STATUS AddStatus;  // what the service answers
  bool Registered;       // false: no entry matches
  UINT32 MessageType;
  UINT8 Attribute;
  const CHAR16 *IdText;
  const CHAR16 *Message;
  UINTN MessageSize;  // the sum of the four StrSize values
  bool Released;
};

extern const PostMessageCase TransientEntry;
extern const PostMessageCase KeptEntry;
extern const PostMessageCase EmptyStrings;
extern const PostMessageCase UnknownId;
extern const PostMessageCase KeptEntryThroughSecondCopy;

// Before any POST-message service is installed: nothing is allocated, nothing is asserted.
VOID CheckWithoutService(JORV_NMI_BUTTON_PROTOCOL *Instance);

// Reports Case.MessageId through Instance, in a trace window of its own, and checks every call
// the driver made on the way. Image is the watched index of Driver.
VOID CheckPostMessage(const PostMessageCase &Case, JORV_NMI_BUTTON_PROTOCOL *Instance, const LoadedDriver &Driver,
                      UINTN Image);
