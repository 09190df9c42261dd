// SPDX-License-Identifier: MIT
// The driver under failing services and malformed input: guarded strings the driver may only
// read, and a POST-message service in guarded memory that can be made to fail.
#pragma once

#include "Firmware/PostMessageService.h"
#include "GuardedMemory.h"
#include "Support/AssertLine.h"
#include "Firmware/Guids.h"
#include "Support/PlatformTest.h"
#include "Support/PoolBlocks.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

namespace Hardening {

inline constexpr UINT32 InformationWord = 0x01000000;
inline constexpr UINT32 TransientType = 5;

// One table entry as the test writes it; the service lays the entries out in guarded memory.
using EntrySpec = Sim::PostMessageService::Message;

// The POST-message service here: its table and strings in guarded memory. The strings of entries
// that are not of type 5 become the service's: it holds them and gives them back with FreePool in
// ReleaseHeld, as a real service would when it is done with them.
class PostMessageService : public Sim::PostMessageService {
 public:
  explicit PostMessageService(const std::vector<EntrySpec> &Entries) : Sim::PostMessageService(Entries) {
    HoldsStrings = true;
  }

  // Each held string must be a live pool block.
  void ReleaseHeld(EFI_BOOT_SERVICES *BootServices) {
    for (const EFI_STATUS Status : Sim::PostMessageService::ReleaseHeld(BootServices)) {
      EXPECT_EQ(Status, EFI_SUCCESS) << "a string handed to the service was not a live block";
    }
  }
};

// The message buffer's size: StrSize of Text, TextTail, IdText and ": ", each with its terminator.
inline size_t MessageBlockSize(const EntrySpec &Spec) {
  return (Spec.Text.size() + 1 + Spec.TextTail.size() + 1 + Spec.IdText.size() + 1 + 3) * sizeof(CHAR16);
}

// A registration carries the entry's own values and, in zero-filled pool blocks, the catalogue ID
// (in a block of at least 18 bytes that holds it whole) and "<IdText>: <Text><TextTail>".
inline void ExpectRegistered(const PostMessageService::Registration &Made, const EntrySpec &Spec) {
  EXPECT_EQ(Made.MessageType, Spec.MessageType);
  EXPECT_EQ(Made.MessageId, Spec.MessageId);
  EXPECT_EQ(Made.Reserved1, 0u);
  EXPECT_EQ(Made.Reserved2, 0u);
  EXPECT_EQ(Made.Attribute, Spec.Attribute);
  const size_t IdSize = std::max<size_t>(18, (Spec.IdText.size() + 1) * sizeof(CHAR16));
  EXPECT_EQ(Made.IdBlock, ZeroPadded(Spec.IdText, IdSize)) << "the catalogue ID copy";
  EXPECT_EQ(Made.MessageBlock, ZeroPadded(Spec.IdText + u": " + Spec.Text + Spec.TextTail, MessageBlockSize(Spec)))
      << "the message";
}

// The status-check form: the print at the error level, then the assertion line.
inline std::string StatusAssertion(const std::string &File, const std::string &StatusName) {
  return "\r\nASSERT_EFI_ERROR (Status = " + StatusName + ")\r\n" + Assertion(File, "!EFI_ERROR (Status)");
}

// A driver module copy on the platform and firmware of PlatformTest, with an image handle.
class HardeningTest : public PlatformTest {
 protected:
  // A failure in the first initialiser is reported before the console's start routes the UARTs:
  // a board whose chipset decodes them, so the report reaches both lines.
  HardeningTest() { Platform.DecodeUartsByChipset(); }
  JORV_NMI_BUTTON_PROTOCOL *NmiButton() const {
    const std::vector<EFI_HANDLE> Handles = Firmware.HandlesWith(NmiButtonGuid);
    return Handles.empty() ? nullptr
                           : static_cast<JORV_NMI_BUTTON_PROTOCOL *>(Firmware.FindProtocol(Handles.front(), NmiButtonGuid));
  }
  EFI_DEBUG_MASK_PROTOCOL *DebugMask() const {
    return static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskGuid));
  }

  Sim::LoadedModule Module;
  EFI_HANDLE Image = Firmware.CreateImageHandle();
};

}  // namespace Hardening
