// SPDX-License-Identifier: MIT
// The firmware object: its tables, the handle database and the records tests look at.
#include "Firmware/SimFirmwareImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Sim {

namespace {

// Calls through the tables carry no object argument, so the service functions find their firmware
// here. The constructor sets it and the destructor clears it.
SimFirmware *gCurrent = nullptr;

// Marks a handle as an image's, so the handle exists in the database before the image installs
// anything on it. Our own GUID; no firmware defines it.
constexpr EFI_GUID LoadedImageMarkerGuid = {0x3E0B5C71, 0x94D2, 0x4A6F, {0xB8, 0x1C, 0x57, 0x2D, 0xE9, 0x40, 0x6A, 0x13}};
// Only the address matters: it serves as the marker's interface pointer, and the value is not
// read.
constinit int LoadedImageMarker = 0;

// Comparing bytes is enough because an EFI_GUID is 16 bytes with no padding between its fields.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

}  // namespace

SimFirmware::SimFirmware() {
  if (gCurrent != nullptr) {
    std::fprintf(stderr, "SimFirmware: another simulated firmware is still current\n");
    std::abort();
  }
  // The tables are filled before gCurrent is set, so the firmware that Firmware() hands out has no
  // empty slots.
  Impl::FillTables(*this);
  gCurrent = this;
}

SimFirmware::~SimFirmware() {
  for (PoolBlock &Block : Pool_) {
    // Only blocks still marked live are freed; the records of the others stay in Pool_, and
    // freeing those again would be a double free.
    if (Block.Live) {
      std::free(Block.Address);
      Block.Live = false;
    }
  }
  // Uninstall moves a record from Handles_ to Retired_, so it is in one list at a time and is
  // deleted once.
  for (HandleRecord *Record : Handles_) {
    delete Record;
  }
  for (HandleRecord *Record : Retired_) {
    delete Record;
  }
  gCurrent = nullptr;
}

SimFirmware *SimFirmware::Current() { return gCurrent; }

EFI_HANDLE SimFirmware::CreateImageHandle() {
  EFI_HANDLE Handle = nullptr;
  // The status can be ignored: a null handle with a single protocol meets none of the conditions
  // Install refuses. As the marker stays installed, the handle survives when the image removes
  // everything it installed itself.
  Impl::Install(*this, &Handle, {{LoadedImageMarkerGuid, &LoadedImageMarker}});
  return Handle;
}

void SimFirmware::AddConfigurationTable(const EFI_GUID &Guid, void *Table) {
  Configuration_.push_back({Guid, Table});
  // push_back may move the array, so the table's pointer is refreshed along with the count. A
  // pointer read from the table earlier may no longer be valid.
  SystemTable_.NumberOfTableEntries = Configuration_.size();
  SystemTable_.ConfigurationTable = Configuration_.data();
}

// Null stands for an unknown handle, for a protocol that is not there and for one installed with a
// null interface; callers cannot tell these apart.
void *SimFirmware::FindProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) const {
  if (const HandleRecord *Record = Impl::Find(*this, Handle)) {
    for (const auto &[Name, Interface] : Record->Protocols) {
      if (SameGuid(Name, Guid)) {
        return Interface;
      }
    }
  }
  return nullptr;
}

// Handles come back in creation order, each at most once. A record's address is its handle, so the
// records are returned as they are.
std::vector<EFI_HANDLE> SimFirmware::HandlesWith(const EFI_GUID &Guid) const {
  std::vector<EFI_HANDLE> Found;
  for (HandleRecord *Record : Handles_) {
    for (const auto &Entry : Record->Protocols) {
      if (SameGuid(Entry.first, Guid)) {
        Found.push_back(Record);
        break;
      }
    }
  }
  return Found;
}

EFI_STATUS SimFirmware::InstallDirect(EFI_HANDLE *Handle, const EFI_GUID &Guid, void *Interface) {
  // Goes straight to the database, so Fault is not asked and cannot make this fail.
  return Impl::Install(*this, Handle, {{Guid, Interface}});
}

EFI_STATUS SimFirmware::UninstallDirect(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
  return Impl::Uninstall(*this, Handle, {{Guid, Interface}});
}

std::vector<PoolBlock> SimFirmware::LiveBlocks() const {
  std::vector<PoolBlock> Live;
  std::copy_if(Pool_.begin(), Pool_.end(), std::back_inserter(Live), [](const PoolBlock &Block) { return Block.Live; });
  return Live;
}

// A new count replaces one still pending; the two do not add up.
void SimFirmware::FailAllocation(unsigned Nth) { AllocationCountdown_ = Nth; }

void SimFirmware::FailFree(unsigned Nth, EFI_STATUS Status) {
  FreeCountdown_ = Nth;
  FreeFailure_ = Status;
}

std::vector<std::string> SimFirmware::CallTexts() const {
  std::vector<std::string> Texts;
  for (const ServiceCall &Call : Calls_) {
    Texts.push_back(Call.Text);
  }
  return Texts;
}

std::vector<std::string> SimFirmware::CallNames() const {
  std::vector<std::string> Names;
  for (const ServiceCall &Call : Calls_) {
    Names.push_back(Call.Service);
  }
  return Names;
}

SimFirmware &SimFirmware::Impl::Firmware() {
  if (gCurrent == nullptr) {
    std::fprintf(stderr, "SimFirmware: a service was called with no simulated firmware current\n");
    std::abort();
  }
  return *gCurrent;
}

// Compares addresses and never dereferences Handle, so a stray or retired handle is simply not
// found.
SimFirmware::HandleRecord *SimFirmware::Impl::Find(const SimFirmware &Target, EFI_HANDLE Handle) {
  for (HandleRecord *Record : Target.Handles_) {
    if (Record == Handle) {
      return Record;
    }
  }
  return nullptr;
}

// Uses the creation number because addresses change from run to run, which would make call texts
// useless for comparison. A retired handle is reported as unknown.
std::string SimFirmware::Impl::HandleText(const SimFirmware &Target, EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return "null";
  }
  if (const HandleRecord *Record = Find(Target, Handle)) {
    return "handle " + std::to_string(Record->Id);
  }
  return "unknown handle " + AddressText(Handle);
}

EFI_STATUS SimFirmware::Impl::Install(SimFirmware &Target, EFI_HANDLE *Handle, const ProtocolList &Protocols) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record = nullptr;
  if (*Handle != nullptr) {
    Record = Find(Target, *Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Checks the whole list before anything changes. Each entry is compared with the handle's
  // protocols and with the entries before it: in a list A, B, A the third entry matches the first
  // and the list is refused.
  for (auto Entry = Protocols.begin(); Entry != Protocols.end(); ++Entry) {
    const auto Named = [&](const auto &Other) { return SameGuid(Other.first, Entry->first); };
    if ((Record != nullptr && std::any_of(Record->Protocols.begin(), Record->Protocols.end(), Named)) ||
        std::any_of(Protocols.begin(), Entry, Named)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Reached only once the list is accepted, so a refused call leaves *Handle as it was and uses up
  // no handle number.
  if (Record == nullptr) {
    Record = new HandleRecord;
    Record->Id = Target.NextHandleId_++;
    Target.Handles_.push_back(Record);
    *Handle = Record;
  }
  Record->Protocols.insert(Record->Protocols.end(), Protocols.begin(), Protocols.end());
  return EFI_SUCCESS;
}

EFI_STATUS SimFirmware::Impl::Uninstall(SimFirmware &Target, EFI_HANDLE Handle, const ProtocolList &Protocols) {
  HandleRecord *Record = Find(Target, Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Works on a copy, so returning halfway leaves the handle unchanged. Erasing each match also
  // means that a pair listed twice fails the second time with EFI_NOT_FOUND.
  auto Remaining = Record->Protocols;
  for (const auto &Wanted : Protocols) {
    const auto Installed = std::find_if(Remaining.begin(), Remaining.end(), [&](const auto &Entry) {
      return SameGuid(Entry.first, Wanted.first) && Entry.second == Wanted.second;
    });
    if (Installed == Remaining.end()) {
      return EFI_NOT_FOUND;
    }
    Remaining.erase(Installed);
  }
  Record->Protocols = std::move(Remaining);
  // A handle without protocols stops existing: Find no longer knows it, though its record is kept
  // until the destructor.
  if (Record->Protocols.empty()) {
    std::erase(Target.Handles_, Record);
    Target.Retired_.push_back(Record);
  }
  return EFI_SUCCESS;
}

// No value means the service goes on with its normal work. Any status, EFI_SUCCESS included, is a
// forced result.
std::optional<EFI_STATUS> SimFirmware::Impl::Ask(SimFirmware &Target, const ServiceCall &Call) {
  if (Target.Fault) {
    return Target.Fault(Call);
  }
  return std::nullopt;
}

// Completes the record and returns the same status, so a service can end with "return Log(...)".
// Unexpected asks Fault before this, so Fault sees the record with no text yet.
EFI_STATUS SimFirmware::Impl::Log(SimFirmware &Target, ServiceCall &Call, const std::string &ArgumentText,
                                  EFI_STATUS Status) {
  Call.Status = Status;
  Call.Text = Call.Service + "(" + ArgumentText + ") -> " + StatusText(Status);
  Target.Calls_.push_back(Call);
  return Status;
}

}  // namespace Sim
