// SPDX-License-Identifier: MIT
// The POST-message service as JorvRegisterPostMessage sees it: its presence, the statuses of its two
// entry points, its table and the strings of the entry that matches.
//
// Input: a flags byte (service present, which allocation or release fails, a null empty table),
// the status selectors of GetMessageTable and AddPostMessage, the requested ID, the entry count,
// then per entry its ID, type, attribute and reserved bytes, then the lengths and characters of the
// first matching entry's three strings. Table, interface and strings sit in heap buffers of exactly
// their size; the service is the simulation's, which records each call for the checks after it.
// Entries other than the first match carry null string pointers: the driver must not read them.
#include "CheckSupport.h"
#include "FuzzChecks.h"
#include "FuzzInput.h"

#include "Firmware/PostMessageService.h"
#include "Firmware/SimFirmware.h"
#include "SimPlatform.h"

#include <Protocol/JorvPostMessage.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace FuzzChecks {

namespace {

constexpr size_t MaxEntries = 8;
constexpr UINTN IdCopyMinimumSize = 18;  // 8 characters and the terminator
constexpr UINTN SeparatorSize = 6;       // ": " and its terminator

struct PostCase {
  EFI_STATUS TableStatus = EFI_SUCCESS;
  EFI_STATUS AddStatus = EFI_SUCCESS;
  UINT32 RequestedId = 0;
  UINTN Count = 0;
  POST_MESSAGE_ENTRY *Match = nullptr;
  std::u16string Id, Text, Tail;
};

// A block the driver handed over, as the service saw it at the call: the Nth of the pool, live,
// EfiBootServicesData, of Size bytes, holding Text, its terminator and zeros (it came zero-filled).
std::string BlockFailure(const Sim::PoolBlock &Block, const CHAR16 *Pointer, const std::vector<UINT8> &AtCall,
                         UINTN Size, const std::u16string &Text, const char *Name) {
  if (Block.Address != Pointer || AtCall.empty()) {
    return Failure(Name, " is not a live EfiBootServicesData pool block of this call");
  }
  if (AtCall.size() != Size) {
    return Failure(Name, " has ", AtCall.size(), " bytes, expected ", Size);
  }
  std::vector<CHAR16> Expected(Size / sizeof(CHAR16), 0);
  std::copy(Text.begin(), Text.end(), Expected.begin());
  if (std::memcmp(AtCall.data(), Expected.data(), Size) != 0) {
    return Failure(Name, " does not hold the expected text, terminator and zero fill");
  }
  return {};
}

// The first rule the driver broke in a call to the service: no null output, AddPostMessage only
// for the matching entry, with its type, the requested ID, its attribute and two zeros, and the
// message and the ID copy in the first two pool blocks.
std::string ServiceFailure(const Sim::PostMessageService &Service, const std::vector<Sim::PoolBlock> &Pool,
                           const PostCase &Case) {
  for (const Sim::PostMessageService::Call &Call : Service.Calls) {
    if (Call.NullOutput) {
      return "GetMessageTable called with a null output";
    }
  }
  for (const Sim::PostMessageService::Registration &Made : Service.Registrations) {
    if (Case.Match == nullptr) {
      return "AddPostMessage called although no entry matches";
    }
    if (Made.MessageType != Case.Match->MessageType || Made.MessageId != Case.RequestedId || Made.Reserved1 != 0 ||
        Made.Reserved2 != 0 || Made.Attribute != Case.Match->Attribute) {
      return Failure("AddPostMessage(", Made.MessageType, ", ", Hex(Made.MessageId), ", ..., ", Made.Reserved1, ", ",
                     Made.Reserved2, ", ", unsigned(Made.Attribute),
                     ") does not pass the entry's type, ID and attribute with two zeros");
    }
    if (Made.PoolBlocks != 2) {
      return Failure(Made.PoolBlocks, " pool blocks allocated before AddPostMessage, expected 2");
    }
    const UINTN MessageSize =
        (Case.Text.size() + 1 + Case.Tail.size() + 1 + Case.Id.size() + 1) * sizeof(CHAR16) + SeparatorSize;
    const UINTN IdSize = std::max<UINTN>(IdCopyMinimumSize, (Case.Id.size() + 1) * sizeof(CHAR16));
    std::string Found = BlockFailure(Pool[0], Made.Message, Made.MessageBlock, MessageSize,
                                     Case.Id + u": " + Case.Text + Case.Tail, "FinalMsg");
    if (Found.empty()) {
      Found = BlockFailure(Pool[1], Made.IdText, Made.IdBlock, IdSize, Case.Id, "FinalVormId");
    }
    if (!Found.empty()) {
      return Found;
    }
  }
  return {};
}

EFI_STATUS PickStatus(FuzzInput &In) {
  const UINT8 Selector = In.Byte();
  switch (Selector % 8) {
    case 4:
      return EFI_STATUS(Selector >> 3);  // a warning, or success
    case 5:
      return EFI_NOT_FOUND;
    case 6:
      return (EFI_STATUS(1) << 63) | EFI_STATUS(Selector >> 3);
    case 7:
      return In.U64();
    default:
      return EFI_SUCCESS;
  }
}

// Mostly one of four small IDs, so that entries match and repeat; sometimes any 32-bit value.
UINT32 PickId(FuzzInput &In) {
  const UINT8 Selector = In.Byte();
  return (Selector & 0x80) != 0 ? In.U32() : UINT32(Selector & 0x03);
}

// Short strings, catalogue IDs around 8 characters, now and then one of a thousand.
size_t PickLength(FuzzInput &In, size_t Usual) {
  const UINT8 Selector = In.Byte();
  return Selector >= 0xF8 ? 1000 + (Selector & 0x07) : Selector % Usual;
}

std::u16string PickString(FuzzInput &In, size_t Length) {
  std::u16string Text;
  for (size_t Index = 0; Index < Length; ++Index) {
    const UINT16 Character = In.U16();
    Text.push_back(Character != 0 ? char16_t(Character) : char16_t(u'A' + Index % 26));
  }
  return Text;
}

std::unique_ptr<CHAR16[]> HeapString(const std::u16string &Text) {
  auto Buffer = std::make_unique<CHAR16[]>(Text.size() + 1);
  std::copy(Text.begin(), Text.end(), Buffer.get());
  Buffer[Text.size()] = 0;
  return Buffer;
}

// Each assertion line's source file and expression, in order.
std::vector<std::pair<std::string, std::string>> AssertionsIn(const std::string &Serial) {
  std::vector<std::pair<std::string, std::string>> Found;
  const std::string Prefix = "ASSERT [JorvNmiButtonDxe] ";
  size_t At = 0;
  while ((At = Serial.find(Prefix, At)) != std::string::npos) {
    const size_t FileStart = At + Prefix.size();
    const size_t Open = Serial.find('(', FileStart);
    const size_t Colon = Serial.find("): ", FileStart);
    const size_t End = Serial.find("\r\n", FileStart);
    if (Open == std::string::npos || Colon == std::string::npos || End == std::string::npos || Colon > End) {
      Found.emplace_back("?", Serial.substr(At));
      break;
    }
    Found.emplace_back(Serial.substr(FileStart, Open - FileStart), Serial.substr(Colon + 3, End - Colon - 3));
    At = End;
  }
  return Found;
}

}  // namespace

std::string CheckPostMessage(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size) {
  FuzzInput In(Data, Size);
  const UINT8 Flags = In.Byte();
  const bool Installed = (Flags & 0x07) != 0;
  const unsigned FailingAllocation = ((Flags >> 3) & 0x03) >= 2 ? ((Flags >> 3) & 0x03) - 1U : 0U;
  const unsigned FailingRelease = ((Flags >> 5) & 0x03) >= 2 ? ((Flags >> 5) & 0x03) - 1U : 0U;
  const bool NullEmptyTable = (Flags & 0x80) != 0;

  PostCase Case;
  Case.TableStatus = PickStatus(In);
  Case.AddStatus = PickStatus(In);
  Case.RequestedId = PickId(In);
  Case.Count = In.Byte() % MaxEntries;

  const auto Table = std::make_unique<POST_MESSAGE_ENTRY[]>(Case.Count);
  for (UINTN Index = 0; Index < Case.Count; ++Index) {
    POST_MESSAGE_ENTRY &Entry = Table[Index];
    Entry.MessageId = PickId(In);
    const UINT8 TypeSelector = In.Byte();
    Entry.MessageType = (TypeSelector & 0x01) != 0 ? POST_MESSAGE_TYPE_TRANSIENT
                        : (TypeSelector & 0x02) != 0 ? In.U32()
                                                     : UINT32(TypeSelector >> 2);
    Entry.Attribute = In.Byte();
    for (UINT8 &Byte : Entry.Reserved) {
      Byte = In.Byte();
    }
    Entry.IdText = Entry.Text = Entry.TextTail = nullptr;
    if (Case.Match == nullptr && Entry.MessageId == Case.RequestedId) {
      Case.Match = &Entry;
    }
  }

  std::unique_ptr<CHAR16[]> IdText, Text, Tail;
  if (Case.Match != nullptr) {
    const size_t IdLength = PickLength(In, 20);
    const size_t TextLength = PickLength(In, 80);
    const size_t TailLength = PickLength(In, 40);
    Case.Id = PickString(In, IdLength);
    Case.Text = PickString(In, TextLength);
    Case.Tail = PickString(In, TailLength);
    IdText = HeapString(Case.Id);
    Text = HeapString(Case.Text);
    Tail = HeapString(Case.Tail);
    Case.Match->IdText = IdText.get();
    Case.Match->Text = Text.get();
    Case.Match->TextTail = Tail.get();
  }

  // The table and its strings are the service's; the driver only reads them.
  const std::vector<POST_MESSAGE_ENTRY> TableBefore(Table.get(), Table.get() + Case.Count);

  Sim::SimPlatform Platform{Sim::ChipsetDecodedUarts()};  // the console runs without the Super I/O's routing
  Sim::SimFirmware Firmware;
  Sim::PostMessageService Service;
  Service.TableAt = Case.Count == 0 && NullEmptyTable ? nullptr : Table.get();
  Service.Count = Case.Count;
  Service.TableStatus = Case.TableStatus;
  Service.AddStatus = Case.AddStatus;
  Service.PoisonOnError = true;
  if (Installed) {
    FUZZ_REQUIRE(Service.Install(Firmware) == EFI_SUCCESS, "the harness could not install the service");
  }
  if (FailingAllocation != 0) {
    Firmware.FailAllocation(FailingAllocation);
  }
  if (FailingRelease != 0) {
    Firmware.FailFree(FailingRelease);
  }

  *Driver.BootServices = Firmware.BootServices();
  const EFI_STATUS Status = Driver.JorvRegisterPostMessage(Case.RequestedId);
  *Driver.BootServices = nullptr;
  const std::string Broken = ServiceFailure(Service, Firmware.Pool(), Case);
  FUZZ_REQUIRE(Broken.empty(), Broken);
  const size_t TableSize = Case.Count * sizeof(POST_MESSAGE_ENTRY);
  FUZZ_REQUIRE(TableSize == 0 || std::memcmp(Table.get(), TableBefore.data(), TableSize) == 0,
               "the driver wrote into the service's table");
  FUZZ_REQUIRE(Case.Match == nullptr || (IdText.get() == Case.Id && Text.get() == Case.Text && Tail.get() == Case.Tail),
               "the driver wrote into the matching entry's strings");

  // The boot-service calls, the status and the assertions the rules give for this case.
  struct ExpectedCall {
    const char *Service;
    UINT64 Argument;  // AllocatePool's size, FreePool's block index
  };
  std::vector<ExpectedCall> Calls = {{"LocateProtocol", 0}};
  std::vector<std::string> Assertions;
  std::vector<size_t> HandedOver;  // pool block indices the service keeps
  EFI_STATUS ExpectedStatus = Case.TableStatus;
  unsigned Releases = 0;
  const auto Release = [&](UINT64 Block) {
    Calls.push_back({"FreePool", Block});
    if (++Releases == FailingRelease) {
      Assertions.emplace_back("!EFI_ERROR (Status)");
      HandedOver.push_back(Block);  // still live: the release failed
    }
  };
  if (!Installed) {
    ExpectedStatus = EFI_NOT_FOUND;
  } else if (!EFI_ERROR(Case.TableStatus)) {
    if (Case.Match == nullptr) {
      Assertions.emplace_back("IsMessageFound");
    } else {
      const UINTN MessageSize =
          (Case.Text.size() + 1 + Case.Tail.size() + 1 + Case.Id.size() + 1) * sizeof(CHAR16) + SeparatorSize;
      const UINTN IdSize = std::max<UINTN>(IdCopyMinimumSize, (Case.Id.size() + 1) * sizeof(CHAR16));
      Calls.push_back({"AllocatePool", MessageSize});
      if (FailingAllocation == 1) {
        Assertions.emplace_back("FinalMsg != ((void *) 0)");
        ExpectedStatus = EFI_OUT_OF_RESOURCES;
      } else {
        Calls.push_back({"AllocatePool", IdSize});
        if (FailingAllocation == 2) {
          Assertions.emplace_back("FinalVormId != ((void *) 0)");
          ExpectedStatus = EFI_OUT_OF_RESOURCES;
          Release(0);
        } else {
          ExpectedStatus = Case.AddStatus;
          if (Case.Match->MessageType == POST_MESSAGE_TYPE_TRANSIENT) {
            Release(0);
            Release(1);
          } else {
            HandedOver = {0, 1};
          }
        }
      }
    }
  }
  const unsigned ExpectedAdds =
      Installed && !EFI_ERROR(Case.TableStatus) && Case.Match != nullptr && FailingAllocation == 0 ? 1 : 0;

  FUZZ_REQUIRE(Status == ExpectedStatus, "JorvRegisterPostMessage returned ", Hex(Status), ", expected ",
               Hex(ExpectedStatus));
  FUZZ_REQUIRE(Service.TableRequests == (Installed ? 1U : 0U), "GetMessageTable called ", Service.TableRequests,
               " times");
  FUZZ_REQUIRE(Service.Registrations.size() == ExpectedAdds, "AddPostMessage called ", Service.Registrations.size(),
               " times, expected ", ExpectedAdds);

  const std::vector<Sim::ServiceCall> &Made = Firmware.Calls();
  FUZZ_REQUIRE(Made.size() == Calls.size(), Made.size(), " boot-service calls, expected ", Calls.size());
  const std::vector<Sim::PoolBlock> &Pool = Firmware.Pool();
  for (size_t Index = 0; Index < Calls.size(); ++Index) {
    const Sim::ServiceCall &Call = Made[Index];
    FUZZ_REQUIRE(Call.Service == Calls[Index].Service, "boot-service call ", Index, " is ", Call.Text, ", expected ",
                 Calls[Index].Service);
    if (Call.Service == "AllocatePool") {
      FUZZ_REQUIRE(Call.Args[0] == EfiBootServicesData && Call.Args[1] == Calls[Index].Argument, Call.Text,
                   ", expected EfiBootServicesData and ", Calls[Index].Argument, " bytes");
    } else if (Call.Service == "FreePool") {
      FUZZ_REQUIRE(Calls[Index].Argument < Pool.size() &&
                       Call.Args[0] == reinterpret_cast<UINTN>(Pool[Calls[Index].Argument].Address),
                   Call.Text, " releases the wrong block, expected block ", Calls[Index].Argument);
    }
  }

  // Nothing left allocated but what the service keeps and what a failed release could not free.
  std::sort(HandedOver.begin(), HandedOver.end());
  std::vector<size_t> Live;
  for (size_t Index = 0; Index < Pool.size(); ++Index) {
    if (Pool[Index].Live) {
      Live.push_back(Index);
    }
  }
  FUZZ_REQUIRE(Live == HandedOver, Live.size(), " pool blocks left allocated, expected ", HandedOver.size());

  const auto Raised = AssertionsIn(Platform.Com1.Transmitted());
  FUZZ_REQUIRE(Platform.Breakpoints() == Assertions.size() && Raised.size() == Assertions.size(),
               Platform.Breakpoints(), " breakpoints and ", Raised.size(), " assertion lines, expected ",
               Assertions.size());
  for (size_t Index = 0; Index < Assertions.size(); ++Index) {
    FUZZ_REQUIRE(Raised[Index].second == Assertions[Index], "assertion ", Index, " is \"", Raised[Index].second,
                 "\", expected \"", Assertions[Index], "\"");
    if (Assertions[Index] != "!EFI_ERROR (Status)") {
      FUZZ_REQUIRE(Raised[Index].first.rfind("JorvRegisterPostMessageDxeLib", 0) == 0, "assertion \"",
                   Assertions[Index], "\" names the source ", Raised[Index].first);
    }
  }
  FUZZ_REQUIRE(Platform.PostCode.Values() == std::vector<UINT32>(Assertions.size(), 0xD2),
               "port 0xCB0 did not receive one 0xD2 per assertion");
  FUZZ_REQUIRE(Platform.Com1.Transmitted() == Platform.Com2.Transmitted(), "the serial ports differ");
  FUZZ_REQUIRE(Firmware.UnexpectedCalls().empty(), "unexpected service call: ", Firmware.UnexpectedCalls().front());
  return {};
}

}  // namespace FuzzChecks
