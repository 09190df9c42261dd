// SPDX-License-Identifier: MIT
// The configuration table and HOB list behind ErrorLevelInitialize.
//
// Input: a flags byte (bit 0: the list starts with a hand-off information table whose end pointer
// is the end of the list's buffer), the number of configuration-table entries and one kind byte per
// entry, then the list's bytes. A list without that table gets an end marker where its walk would
// otherwise leave the buffer, so every case is one the driver may be given. The list sits in a heap
// buffer of exactly its size, so a read past it is an overread.
#include "CheckSupport.h"
#include "FuzzChecks.h"
#include "FuzzInput.h"

#include "Firmware/Guids.h"
#include "Firmware/SimFirmware.h"
#include "SimPlatform.h"

#include <Pi/PiHob.h>
#include <Protocol/DebugMask.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace FuzzChecks {

namespace {

constexpr size_t HeaderSize = sizeof(EFI_HOB_GENERIC_HEADER);
constexpr size_t HandoffSize = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
constexpr size_t EndPointerOffset = offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList);
constexpr size_t NameOffset = offsetof(EFI_HOB_GUID_TYPE, Name);
constexpr size_t LevelOffset = sizeof(EFI_HOB_GUID_TYPE);
constexpr size_t MaxTableEntries = 6;

// The level of the lists that only a wrong table entry leads to.
constexpr UINT32 DecoyLevel = 0xDEC0DEC0;

template <typename TYPE>
TYPE Read(const std::vector<UINT8> &Bytes, size_t Offset) {
  TYPE Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(Value));
  return Value;
}

template <typename TYPE>
void Write(std::vector<UINT8> &Bytes, size_t Offset, TYPE Value) {
  std::memcpy(Bytes.data() + Offset, &Value, sizeof(Value));
}

void AppendEnd(std::vector<UINT8> &Bytes) {
  const size_t At = Bytes.size();
  Bytes.resize(At + HeaderSize, 0);
  Write<UINT16>(Bytes, At, EFI_HOB_TYPE_END_OF_HOB_LIST);
  Write<UINT16>(Bytes, At + 2, HeaderSize);
}

bool IsErrorLevelHob(const std::vector<UINT8> &Bytes, size_t At, UINT16 Type, UINT16 Length) {
  if (Type != EFI_HOB_TYPE_GUID_EXTENSION || Length < LevelOffset + sizeof(UINT32)) {
    return false;
  }
  return std::memcmp(Bytes.data() + At + NameOffset, &ErrorLevelHandoffGuid, sizeof(EFI_GUID)) == 0;
}

// Cuts an arbitrary list, one with no hand-off table to bound it, where the walk ends: at its end
// marker, at a header too short to step over, after the error-level HOB, or with an end marker put
// where the next HOB would not fit.
void EndWithinBuffer(std::vector<UINT8> &Bytes) {
  size_t At = 0;
  while (true) {
    if (Bytes.size() - At < HeaderSize) {
      Bytes.resize(At);
      AppendEnd(Bytes);
      return;
    }
    const UINT16 Type = Read<UINT16>(Bytes, At);
    const UINT16 Length = Read<UINT16>(Bytes, At + 2);
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST || Length < HeaderSize) {
      Bytes.resize(At + HeaderSize);
      return;
    }
    if (Length > Bytes.size() - At) {
      Bytes.resize(At);
      AppendEnd(Bytes);
      return;
    }
    if (IsErrorLevelHob(Bytes, At, Type, Length)) {
      Bytes.resize(At + Length);
      return;
    }
    At += Length;
  }
}

// The level the walk must find, by the rules: stop at the end marker, at a HobLength below 8 and at
// anything at or past the hand-off table's end pointer; the first GUID HOB of the error-level name
// and at least 28 bytes gives the level. Offsets stand for addresses; Bound is the end pointer as
// an offset, when the list has one.
std::optional<UINT32> ExpectedLevel(const std::vector<UINT8> &Bytes, std::optional<UINT64> Bound,
                                    std::string &HarnessError) {
  size_t At = 0;
  while (true) {
    if (Bound && (At > *Bound || *Bound - At < HeaderSize)) {
      return std::nullopt;
    }
    if (Bytes.size() - At < HeaderSize) {
      HarnessError = "the harness built a list whose walk leaves its buffer";
      return std::nullopt;
    }
    const UINT16 Type = Read<UINT16>(Bytes, At);
    const UINT16 Length = Read<UINT16>(Bytes, At + 2);
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST || Length < HeaderSize || (Bound && *Bound - At < Length)) {
      return std::nullopt;
    }
    if (IsErrorLevelHob(Bytes, At, Type, Length)) {
      return Read<UINT32>(Bytes, At + LevelOffset);
    }
    At += Length;
  }
}

// A list holding an error-level HOB of DecoyLevel: what the walk finds if it follows a table
// entry it should not.
std::vector<UINT8> DecoyList() {
  std::vector<UINT8> Bytes(LevelOffset + sizeof(UINT32), 0);
  Write<UINT16>(Bytes, 0, EFI_HOB_TYPE_GUID_EXTENSION);
  Write<UINT16>(Bytes, 2, static_cast<UINT16>(Bytes.size()));
  Write<EFI_GUID>(Bytes, NameOffset, ErrorLevelHandoffGuid);
  Write<UINT32>(Bytes, LevelOffset, DecoyLevel);
  AppendEnd(Bytes);
  return Bytes;
}

enum class EntryKind { HobList, NullHobList, NearMiss, Other };

}  // namespace

std::string CheckHobList(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size) {
  FuzzInput In(Data, Size);
  const UINT8 Flags = In.Byte();
  const bool Bounded = (Flags & 0x01) != 0;
  const size_t EntryCount = In.Byte() % MaxTableEntries;
  struct Entry {
    EntryKind Kind;
    EFI_GUID Guid;
  };
  std::vector<Entry> Entries;
  for (size_t Index = 0; Index < EntryCount; ++Index) {
    const UINT8 Kind = In.Byte();
    Entry Each{EntryKind::HobList, HobListGuid};
    switch (Kind % 4) {
      case 1:
        Each.Kind = EntryKind::NullHobList;
        break;
      case 2: {
        // Differs from the HOB-list GUID in one byte only.
        Each.Kind = EntryKind::NearMiss;
        auto *Bytes = reinterpret_cast<UINT8 *>(&Each.Guid);
        Bytes[(Kind >> 2) % sizeof(EFI_GUID)] ^= static_cast<UINT8>((Kind >> 6) + 1);
        break;
      }
      case 3: {
        Each.Kind = EntryKind::Other;
        std::vector<UINT8> Bytes = In.Bytes(sizeof(EFI_GUID));
        Bytes.resize(sizeof(EFI_GUID), 0);
        std::memcpy(&Each.Guid, Bytes.data(), sizeof(EFI_GUID));
        if (std::memcmp(&Each.Guid, &HobListGuid, sizeof(EFI_GUID)) == 0) {
          Each.Kind = EntryKind::HobList;
        }
        break;
      }
      default:
        break;
    }
    Entries.push_back(Each);
  }

  std::vector<UINT8> List = In.Rest();
  if (Bounded) {
    if (List.size() < HandoffSize) {
      List.resize(HandoffSize, 0);
    }
    Write<UINT16>(List, 0, EFI_HOB_TYPE_HANDOFF);
    if (Read<UINT16>(List, 2) < HandoffSize) {
      Write<UINT16>(List, 2, HandoffSize);
    }
  } else {
    EndWithinBuffer(List);
  }

  Sim::SimPlatform Platform{Sim::ChipsetDecodedUarts()};  // the console runs without the Super I/O's routing
  Sim::SimFirmware Firmware;
  // At TPL_NOTIFY the first lookup stays pending, so the level after start-up is the walk's alone
  // and CMOS is never read.
  Firmware.SetTpl(TPL_NOTIFY);

  const auto ListBuffer = std::make_unique<UINT8[]>(List.size());
  std::memcpy(ListBuffer.get(), List.data(), List.size());
  std::optional<UINT64> Bound;
  if (Read<UINT16>(List, 0) == EFI_HOB_TYPE_HANDOFF && Read<UINT16>(List, 2) >= HandoffSize) {
    if (Bounded) {
      const UINT64 EndAddress = reinterpret_cast<UINTN>(ListBuffer.get()) + List.size();
      std::memcpy(ListBuffer.get() + EndPointerOffset, &EndAddress, sizeof(EndAddress));
      std::memcpy(List.data() + EndPointerOffset, &EndAddress, sizeof(EndAddress));
    }
    const UINT64 EndAddress = Read<UINT64>(List, EndPointerOffset);
    const UINT64 StartAddress = reinterpret_cast<UINTN>(ListBuffer.get());
    // An end pointer below the list's start leaves nothing to walk.
    Bound = EndAddress >= StartAddress ? EndAddress - StartAddress : 0;
  }

  const std::vector<UINT8> Decoy = DecoyList();
  const auto DecoyBuffer = std::make_unique<UINT8[]>(Decoy.size());
  std::memcpy(DecoyBuffer.get(), Decoy.data(), Decoy.size());

  // Only the first entry named by the HOB-list GUID counts; every other entry leads to the decoy.
  std::optional<EntryKind> Chosen;
  const auto Table = std::make_unique<EFI_CONFIGURATION_TABLE[]>(Entries.size());
  for (size_t Index = 0; Index < Entries.size(); ++Index) {
    const EntryKind Kind = Entries[Index].Kind;
    const bool NamesHobList = Kind == EntryKind::HobList || Kind == EntryKind::NullHobList;
    void *Target = DecoyBuffer.get();
    if (NamesHobList && !Chosen) {
      Chosen = Kind;
      Target = Kind == EntryKind::HobList ? ListBuffer.get() : nullptr;
    }
    Table[Index] = EFI_CONFIGURATION_TABLE{Entries[Index].Guid, Target};
  }

  const auto SystemTable = std::make_unique<EFI_SYSTEM_TABLE>(*Firmware.SystemTable());
  SystemTable->NumberOfTableEntries = Entries.size();
  SystemTable->ConfigurationTable = (Flags & 0x02) != 0 && Entries.empty() ? nullptr : Table.get();

  std::string HarnessError;
  UINT32 Expected = 0;
  if (Chosen == EntryKind::HobList) {
    Expected = ExpectedLevel(List, Bound, HarnessError).value_or(0);
  }
  FUZZ_REQUIRE(HarnessError.empty(), HarnessError);

  EFI_HANDLE ImageHandle = Firmware.CreateImageHandle();
  const EFI_STATUS Status = Driver.ErrorLevelInitialize(ImageHandle, SystemTable.get());
  FUZZ_REQUIRE(Status == EFI_SUCCESS, "ErrorLevelInitialize returned ", Hex(Status));

  auto *DebugMask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(ImageHandle, DebugMaskGuid));
  FUZZ_REQUIRE(DebugMask != nullptr, "no debug-mask protocol on the image handle");
  UINTN Level = ~UINTN(0);
  FUZZ_REQUIRE(DebugMask->GetDebugMask(DebugMask, &Level) == EFI_SUCCESS, "GetDebugMask failed");
  // The list under test may hold the decoy's value too; only a level that differs says which list.
  FUZZ_REQUIRE(Level == Expected || Level != DecoyLevel,
               "the walk followed a configuration-table entry other than the first HOB-list one");
  FUZZ_REQUIRE(Level == Expected, "level ", Hex(Level), " after start-up, expected ", Hex(Expected));
  FUZZ_REQUIRE(std::memcmp(ListBuffer.get(), List.data(), List.size()) == 0, "start-up wrote into the HOB list");
  FUZZ_REQUIRE(Platform.Bus.Accesses().empty(), "start-up at TPL_NOTIFY touched an I/O port");
  FUZZ_REQUIRE(Firmware.UnexpectedCalls().empty(), "unexpected service call: ", Firmware.UnexpectedCalls().front());
  return {};
}

}  // namespace FuzzChecks
