// SPDX-License-Identifier: MIT
// The driver module loaded on the simulated PC, with a POST-message service of the test's own and
// readable forms of what the driver leaves in the firmware's call log.
#pragma once

#include "Firmware/PostMessageService.h"
#include "Support/AssertLine.h"
#include "Firmware/Guids.h"
#include "Support/PlatformTest.h"
#include "Support/PoolBlocks.h"

#include <Library/JorvRegisterPostMessageLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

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

// The POST-message service of a test: the table is the test's own entries.
using PostMessageService = Sim::PostMessageService;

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
  // Some reports come before the console's start routes the UARTs, or without it: a board whose
  // chipset decodes them, so every report reaches both lines.
  explicit DriverTest(const char *Variant = "JorvNmiButtonDxe") : Module(Variant) { Platform.DecodeUartsByChipset(); }

  template <typename TYPE>
  TYPE Global(const char *Name) const {
    return *Module.Variable<TYPE>(Name);
  }

  Sim::LoadedModule Module;
  EFI_HANDLE Image = Firmware.CreateImageHandle();
};

}  // namespace DriverTests
