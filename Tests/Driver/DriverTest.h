// SPDX-License-Identifier: MIT
// The driver module loaded on the simulated PC, with a POST-message service of the test's own and
// readable forms of what the driver leaves in the firmware's call log.
#pragma once

#include "Support/AssertLine.h"
#include "Support/Guids.h"
#include "Support/PlatformTest.h"
#include "Support/PoolBlocks.h"

#include <Library/JorvRegisterPostMessageLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

#include <optional>
#include <string>
#include <vector>

namespace DriverTests {

inline constexpr UINT32 InformationWord = 0x01000000;

inline std::string CallText(const char *Service, const std::string &Arguments, const std::string &Status) {
  return std::string(Service) + "(" + Arguments + ") -> " + Status;
}
inline std::string LocatePostMessage(const std::string &Status = "Success") {
  return CallText("LocateProtocol", "B233061C-A140-43BF-B127-22D93AA602A7, null", Status);
}
inline std::string Allocate(UINTN Size, const std::string &Status = "Success") {
  return CallText("AllocatePool", "EfiBootServicesData, " + std::to_string(Size), Status);
}
inline std::string Free(unsigned Block, const std::string &Status = "Success") {
  return CallText("FreePool", "block " + std::to_string(Block), Status);
}

inline POST_MESSAGE_ENTRY Entry(UINT32 MessageId, UINT32 MessageType, UINT8 Attribute, const CHAR16 *IdText,
                                const CHAR16 *Text, const CHAR16 *TextTail) {
  POST_MESSAGE_ENTRY Made{};
  Made.MessageId = MessageId;
  Made.MessageType = MessageType;
  Made.Attribute = Attribute;
  // Bytes the driver does not read; a value here must not leak into what it hands on.
  for (UINT8 &Byte : Made.Reserved) {
    Byte = 0xA5;
  }
  Made.IdText = IdText;
  Made.Text = Text;
  Made.TextTail = TextTail;
  return Made;
}

// A POST-message service: serves a table, records every AddPostMessage with the strings and the
// whole pool blocks as they were at the call, and answers with the statuses the test sets.
class PostMessageService {
 public:
  struct Registration {
    UINT32 MessageType = 0;
    UINT32 MessageId = 0;
    CHAR16 *IdText = nullptr;
    CHAR16 *Message = nullptr;
    UINT64 Reserved1 = 0;
    UINT64 Reserved2 = 0;
    UINT8 Attribute = 0;
    std::u16string IdString;
    std::u16string MessageString;
    std::vector<UINT8> IdBlock;       // the whole live pool block at the call; empty if none
    std::vector<UINT8> MessageBlock;
    std::vector<std::string> CallsBefore;  // firmware calls made before this one
  };

  PostMessageService() { Current = this; }
  ~PostMessageService() { Current = nullptr; }
  PostMessageService(const PostMessageService &) = delete;
  PostMessageService &operator=(const PostMessageService &) = delete;

  EFI_STATUS Install(Sim::SimFirmware &Firmware) { return Firmware.InstallDirect(&Handle, PostMessageGuid, &Interface); }

  std::vector<POST_MESSAGE_ENTRY> Table;
  std::optional<UINTN> Count;  // the table's size unless set
  EFI_STATUS TableStatus = EFI_SUCCESS;
  EFI_STATUS AddStatus = EFI_SUCCESS;

  unsigned TableRequests = 0;
  std::vector<std::string> CallsBeforeTableRequest;
  std::vector<Registration> Registrations;

  EFI_HANDLE Handle = nullptr;
  JORV_POST_MESSAGE_PROTOCOL Interface = {AddPostMessage, nullptr, nullptr, GetMessageTable};

 private:
  static inline PostMessageService *Current = nullptr;

  // The string up to its terminator, read only inside the block that holds it.
  static std::u16string StringIn(const std::vector<UINT8> &Block) {
    std::u16string Text;
    for (size_t At = 0; At + 1 < Block.size(); At += 2) {
      const auto Unit = static_cast<char16_t>(Block[At] | (Block[At + 1] << 8));
      if (Unit == 0) {
        return Text;
      }
      Text.push_back(Unit);
    }
    return u"<no terminator in the block>";
  }

  static EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
    PostMessageService &Self = *Current;
    ++Self.TableRequests;
    Self.CallsBeforeTableRequest = Sim::SimFirmware::Current()->CallTexts();
    if (EFI_ERROR(Self.TableStatus)) {
      return Self.TableStatus;
    }
    *Table = Self.Table.data();
    *Count = Self.Count.value_or(Self.Table.size());
    return Self.TableStatus;
  }

  static EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                          UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute) {
    PostMessageService &Self = *Current;
    Registration Made{MessageType, MessageId, IdText, Message, Reserved1, Reserved2, Attribute, {}, {}, {}, {}, {}};
    Made.IdBlock = LiveBlock(IdText);
    Made.MessageBlock = LiveBlock(Message);
    Made.IdString = StringIn(Made.IdBlock);
    Made.MessageString = StringIn(Made.MessageBlock);
    Made.CallsBefore = Sim::SimFirmware::Current()->CallTexts();
    Self.Registrations.push_back(std::move(Made));
    return Self.AddStatus;
  }
};

inline std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (const char16_t Unit : Text) {
    Out.push_back(Unit < 0x80 ? static_cast<char>(Unit) : '?');
  }
  return Out;
}

// A fresh copy of a driver module on the platform and firmware of PlatformTest, with an image
// handle of its own.
class DriverTest : public PlatformTest {
 protected:
  explicit DriverTest(const char *Variant = "JorvNmiButtonDxe") : Module(Variant) {}

  template <typename TYPE>
  TYPE Global(const char *Name) const {
    return *Module.Variable<TYPE>(Name);
  }

  Sim::LoadedModule Module;
  EFI_HANDLE Image = Firmware.CreateImageHandle();
};

}  // namespace DriverTests
