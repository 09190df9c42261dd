// SPDX-License-Identifier: MIT
// The driver under failing services and malformed input: guarded strings the driver may only
// read, and a POST-message service in guarded memory that can be made to fail.
#pragma once

#include "Support/AssertLine.h"
#include "Support/GuardedMemory.h"
#include "Support/Guids.h"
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

// A CHAR16 string the driver may only read: its terminator is the last accessible byte.
class GuardedString {
 public:
  explicit GuardedString(std::u16string Text)
      : Text_(std::move(Text)), Region_((Text_.size() + 1) * sizeof(CHAR16)) {
    std::memcpy(Region_.Start(), Text_.c_str(), Region_.Size());
  }
  const CHAR16 *Get() const { return reinterpret_cast<const CHAR16 *>(Region_.Start()); }
  const std::u16string &Text() const { return Text_; }
  bool Untouched() const {
    return Region_.FenceIntact() && std::memcmp(Region_.Start(), Text_.c_str(), Region_.Size()) == 0;
  }

 private:
  std::u16string Text_;
  GuardedMemory Region_;
};

// One table entry as the test writes it; the service lays the entries out in guarded memory.
struct EntrySpec {
  UINT32 MessageId;
  UINT32 MessageType;
  UINT8 Attribute;
  std::u16string IdText;
  std::u16string Text;
  std::u16string TextTail;
};

// A POST-message service. Its table and strings sit in guarded memory; every AddPostMessage is
// recorded with the two pool blocks as they were at the call. The strings of entries that are
// not of type 5 become the service's: it holds them and gives them back with FreePool in
// ReleaseHeld, as a real service would when it is done with them.
class PostMessageService {
 public:
  struct Registration {
    UINT32 MessageType = 0;
    UINT32 MessageId = 0;
    UINT64 Reserved1 = 0;
    UINT64 Reserved2 = 0;
    UINT8 Attribute = 0;
    std::vector<UINT8> IdBlock;  // the whole live pool block at the call; empty if none
    std::vector<UINT8> MessageBlock;
  };

  explicit PostMessageService(const std::vector<EntrySpec> &Entries)
      : Specs_(Entries), Table_(std::max<size_t>(Entries.size(), 1) * sizeof(POST_MESSAGE_ENTRY)) {
    for (const EntrySpec &Spec : Entries) {
      Strings_.emplace_back(Spec.IdText);
      Strings_.emplace_back(Spec.Text);
      Strings_.emplace_back(Spec.TextTail);
    }
    std::memset(Table_.Start(), 0, Table_.Size());
    for (size_t Index = 0; Index < Entries.size(); ++Index) {
      POST_MESSAGE_ENTRY Entry{};
      Entry.MessageId = Entries[Index].MessageId;
      Entry.MessageType = Entries[Index].MessageType;
      Entry.Attribute = Entries[Index].Attribute;
      std::memset(Entry.Reserved, 0xA5, sizeof(Entry.Reserved));  // not read by the driver
      Entry.IdText = Strings_[3 * Index].Get();
      Entry.Text = Strings_[3 * Index + 1].Get();
      Entry.TextTail = Strings_[3 * Index + 2].Get();
      std::memcpy(Table_.Start() + Index * sizeof(Entry), &Entry, sizeof(Entry));
    }
    Pristine_.assign(Table_.Start(), Table_.End());
    Current = this;
  }
  ~PostMessageService() { Current = nullptr; }
  PostMessageService(const PostMessageService &) = delete;
  PostMessageService &operator=(const PostMessageService &) = delete;

  EFI_STATUS Install(Sim::SimFirmware &Firmware) { return Firmware.InstallDirect(&Handle_, PostMessageGuid, &Interface_); }

  // Asked before each of the two operations; a status makes it fail with that status.
  std::function<std::optional<EFI_STATUS>(const char *Operation)> Fault;
  std::optional<UINTN> Count;  // the number of entries the table reports, unless it is the real one

  const std::vector<Registration> &Registrations() const { return Registrations_; }

  // The driver only reads the table and its strings.
  bool Untouched() const {
    if (!Table_.FenceIntact() || std::memcmp(Table_.Start(), Pristine_.data(), Pristine_.size()) != 0) {
      return false;
    }
    for (const GuardedString &String : Strings_) {
      if (!String.Untouched()) {
        return false;
      }
    }
    return true;
  }

  // Gives the held strings back to the firmware; each must be a live pool block.
  void ReleaseHeld(EFI_BOOT_SERVICES *BootServices) {
    for (void *Block : Held_) {
      EXPECT_EQ(BootServices->FreePool(Block), EFI_SUCCESS) << "a string handed to the service was not a live block";
    }
    Held_.clear();
  }

 private:
  static inline PostMessageService *Current = nullptr;

  static std::optional<EFI_STATUS> Ask(const char *Operation) {
    return Current->Fault ? Current->Fault(Operation) : std::nullopt;
  }

  static EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
    if (const auto Forced = Ask("GetMessageTable")) {
      return *Forced;
    }
    *Table = reinterpret_cast<POST_MESSAGE_ENTRY *>(Current->Table_.Start());
    *Count = Current->Count.value_or(Current->Specs_.size());
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                          UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute) {
    PostMessageService &Self = *Current;
    Self.Registrations_.push_back(
        {MessageType, MessageId, Reserved1, Reserved2, Attribute, LiveBlock(IdText, EfiBootServicesData),
         LiveBlock(Message, EfiBootServicesData)});
    // Held whatever this call answers: only type 5 strings go back to the caller.
    if (MessageType != TransientType) {
      Self.Held_.push_back(Message);
      Self.Held_.push_back(IdText);
    }
    if (const auto Forced = Ask("AddPostMessage")) {
      return *Forced;
    }
    return EFI_SUCCESS;
  }

  std::vector<EntrySpec> Specs_;
  std::deque<GuardedString> Strings_;  // stays in place as it grows
  GuardedMemory Table_;
  std::vector<UINT8> Pristine_;
  std::vector<Registration> Registrations_;
  std::vector<void *> Held_;
  EFI_HANDLE Handle_ = nullptr;
  JORV_POST_MESSAGE_PROTOCOL Interface_ = {AddPostMessage, nullptr, nullptr, GetMessageTable};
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
