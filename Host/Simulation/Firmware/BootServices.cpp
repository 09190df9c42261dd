// SPDX-License-Identifier: MIT
// The boot services the driver may call, as real EFIAPI functions over the current firmware.
#include "Firmware/SimFirmwareImpl.h"

#include <cstdlib>
#include <cstring>

namespace Sim {

namespace {

// Fresh pool is not zeroed on real firmware either; this pattern makes a missing clear visible.
constexpr UINT8 FreshPoolPattern = 0xAF;
// An argument list with no terminating null after this many pairs is a caller's fault.
constexpr size_t MaximumProtocolPairs = 32;

// Pointers are logged as plain numbers, so nothing is read through them here.
UINT64 Raw(const void *Pointer) { return reinterpret_cast<UINT64>(Pointer); }

std::string GuidText(const EFI_GUID *Guid) { return Guid == nullptr ? "null" : FormatGuid(*Guid); }

// Reads the (GUID, interface) pairs of a variable argument list up to its null GUID pointer.
bool ReadPairs(VA_LIST &Marker, ServiceCall &Call, ProtocolList &Pairs, std::string &Text) {
  for (;;) {
    const EFI_GUID *Guid = VA_ARG(Marker, const EFI_GUID *);
    // The closing null is logged too, so a complete list's arguments end in 0.
    Call.Args.push_back(Raw(Guid));
    if (Guid == nullptr) {
      return true;
    }
    // Checked only after a further GUID has been read: 32 pairs and a null are accepted, while a
    // 33rd GUID ends the reading before its interface is taken.
    if (Pairs.size() == MaximumProtocolPairs) {
      return false;
    }
    VOID *Interface = VA_ARG(Marker, VOID *);
    Call.Args.push_back(Raw(Interface));
    Call.Guids.push_back(*Guid);
    Pairs.push_back({*Guid, Interface});
    Text += ", " + FormatGuid(*Guid);
  }
}

}  // namespace

// The TPL calls write their own log entry and do not ask the fault hook, so they cannot be made to
// fail. The level returned is the one the caller later hands to RestoreTPL.
EFI_TPL EFIAPI SimFirmware::Impl::RaiseTPL(EFI_TPL NewTpl) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"RaiseTPL", {NewTpl}, {}, EFI_SUCCESS, ""};
  const EFI_TPL OldTpl = F.Tpl_;
  // Raising to the current level is accepted. A lower level is noted as unexpected but still takes
  // effect, so the run goes on with the level the caller asked for.
  if (NewTpl < OldTpl) {
    F.Unexpected_.push_back("RaiseTPL(" + std::to_string(NewTpl) + ") below the current TPL " + std::to_string(OldTpl));
  }
  F.Tpl_ = NewTpl;
  Call.Text = "RaiseTPL(" + std::to_string(NewTpl) + ") -> " + std::to_string(OldTpl);
  F.Calls_.push_back(Call);
  return OldTpl;
}

VOID EFIAPI SimFirmware::Impl::RestoreTPL(EFI_TPL OldTpl) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"RestoreTPL", {OldTpl}, {}, EFI_SUCCESS, ""};
  // The mirror of RaiseTPL: restoring 31 while at 16 is noted, and the level still becomes 31.
  if (OldTpl > F.Tpl_) {
    F.Unexpected_.push_back("RestoreTPL(" + std::to_string(OldTpl) + ") above the current TPL " +
                            std::to_string(F.Tpl_));
  }
  F.Tpl_ = OldTpl;
  Call.Text = "RestoreTPL(" + std::to_string(OldTpl) + ")";
  F.Calls_.push_back(Call);
}

// The order of the checks decides which failure is reported: the fault hook, then the countdown,
// then the arguments. The block is made and recorded only when all three let the call through.
EFI_STATUS EFIAPI SimFirmware::Impl::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"AllocatePool", {PoolType, Size, Raw(Buffer)}, {}, EFI_SUCCESS, ""};
  const std::string Text = MemoryTypeText(PoolType) + ", " + std::to_string(Size);
  // A forced status returns before the countdown is touched, so such a call does not use up a step
  // of it.
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  // Zero means no failure is planned. Set to 3, the count lets two calls pass, fails the third and
  // then rests at 0, so later calls succeed again.
  if (F.AllocationCountdown_ != 0 && --F.AllocationCountdown_ == 0) {
    return Log(F, Call, Text, EFI_OUT_OF_RESOURCES);
  }
  if (Buffer == nullptr) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  // A request for zero bytes still gets a block with an address of its own, though the recorded
  // size stays 0.
  void *Block = std::malloc(Size == 0 ? 1 : Size);
  std::memset(Block, FreshPoolPattern, Size);
  // Records are only ever marked dead by FreePool, not removed, so a block's index keeps its
  // meaning in the log and a second free can be told from a stray pointer.
  F.Pool_.push_back({PoolType, Size, Block, true});
  *Buffer = Block;
  return Log(F, Call, Text, EFI_SUCCESS);
}

EFI_STATUS EFIAPI SimFirmware::Impl::FreePool(VOID *Buffer) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"FreePool", {Raw(Buffer)}, {}, EFI_SUCCESS, ""};
  // The most recent block at that address: addresses come back once blocks are freed.
  PoolBlock *Block = nullptr;
  size_t Index = F.Pool_.size();
  // Visits the last index down to 0. When nothing matches, Index has wrapped round, so it may be
  // used only if Block was set.
  while (Index-- > 0) {
    if (F.Pool_[Index].Address == Buffer) {
      Block = &F.Pool_[Index];
      break;
    }
  }
  std::string Text = AddressText(Buffer);
  // Built before anything is released, so "already freed" always speaks of an earlier call. The
  // index is logged instead of the address.
  if (Block != nullptr) {
    Text = "block " + std::to_string(Index) + (Block->Live ? "" : ", already freed");
  } else if (Buffer != nullptr) {
    Text += ", not allocated";
  }
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  // Works like the allocation countdown, but answers with FreeFailure_. The block stays live, so
  // the caller can still free it later.
  if (F.FreeCountdown_ != 0 && --F.FreeCountdown_ == 0) {
    return Log(F, Call, Text, F.FreeFailure_);
  }
  // An unknown, null or already freed address is refused here and does not reach std::free.
  if (Block == nullptr || !Block->Live) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  std::free(Block->Address);
  Block->Live = false;
  return Log(F, Call, Text, EFI_SUCCESS);
}

EFI_STATUS EFIAPI SimFirmware::Impl::InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                              EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"InstallProtocolInterface", {Raw(Handle), Raw(Protocol), InterfaceType, Raw(Interface)}, {},
                   EFI_SUCCESS, ""};
  if (Protocol != nullptr) {
    Call.Guids.push_back(*Protocol);
  }
  // Formed before Install runs, so the text tells what the caller passed in: no pointer, a request
  // for a new handle, or an existing one.
  const std::string Text =
      (Handle == nullptr ? "null" : *Handle == nullptr ? "new handle" : HandleText(F, *Handle)) + ", " +
      GuidText(Protocol);
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  // Only the protocol and the interface type are judged here; a null Handle goes on to Install,
  // which the list form shares.
  if (Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  return Log(F, Call, Text, Install(F, Handle, {{*Protocol, Interface}}));
}

EFI_STATUS EFIAPI SimFirmware::Impl::UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                                VOID *Interface) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"UninstallProtocolInterface", {Raw(Handle), Raw(Protocol), Raw(Interface)}, {}, EFI_SUCCESS, ""};
  if (Protocol != nullptr) {
    Call.Guids.push_back(*Protocol);
  }
  const std::string Text = HandleText(F, Handle) + ", " + GuidText(Protocol);
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  if (Protocol == nullptr) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  // The single form is a list of one pair, and the status from Uninstall goes back unchanged.
  return Log(F, Call, Text, Uninstall(F, Handle, {{*Protocol, Interface}}));
}

EFI_STATUS EFIAPI SimFirmware::Impl::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"HandleProtocol", {Raw(Handle), Raw(Protocol), Raw(Interface)}, {}, EFI_SUCCESS, ""};
  if (Protocol != nullptr) {
    Call.Guids.push_back(*Protocol);
  }
  const std::string Text = HandleText(F, Handle) + ", " + GuidText(Protocol);
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  *Interface = nullptr;
  // The output has just been set to null, so a caller finds null there both for an unknown handle
  // and for a handle without the protocol. The status tells them apart: invalid parameter for the
  // first, unsupported for the second.
  if (Find(F, Handle) == nullptr) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  const auto &Protocols = Find(F, Handle)->Protocols;
  for (const auto &[Guid, Installed] : Protocols) {
    // GUIDs are compared byte by byte, and the first match ends the search.
    if (std::memcmp(&Guid, Protocol, sizeof(EFI_GUID)) == 0) {
      *Interface = Installed;
      return Log(F, Call, Text, EFI_SUCCESS);
    }
  }
  return Log(F, Call, Text, EFI_UNSUPPORTED);
}

EFI_STATUS EFIAPI SimFirmware::Impl::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                                        VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"LocateHandleBuffer",
                   {SearchType, Raw(Protocol), Raw(SearchKey), Raw(NoHandles), Raw(Buffer)},
                   {},
                   EFI_SUCCESS,
                   ""};
  if (Protocol != nullptr) {
    Call.Guids.push_back(*Protocol);
  }
  const std::string Text =
      (SearchType == ByProtocol ? std::string("ByProtocol") : "search type " + std::to_string(SearchType)) + ", " +
      GuidText(Protocol);
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  // ByProtocol is the one search served. The fault hook comes first, so a forced status leaves no
  // note in Unexpected_ even for another search type.
  if (SearchType != ByProtocol) {
    F.Unexpected_.push_back("LocateHandleBuffer(" + Text + ")");
    return Log(F, Call, Text, EFI_UNSUPPORTED);
  }
  if (Protocol == nullptr || NoHandles == nullptr || Buffer == nullptr) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  // From here both outputs are written, so EFI_NOT_FOUND comes with a count of 0 and a null
  // buffer.
  const std::vector<EFI_HANDLE> Found = F.HandlesWith(*Protocol);
  *NoHandles = Found.size();
  *Buffer = nullptr;
  if (Found.empty()) {
    return Log(F, Call, Text, EFI_NOT_FOUND);
  }
  // Pool the caller gives back with FreePool.
  const UINTN Size = Found.size() * sizeof(EFI_HANDLE);
  // Allocated directly and not through AllocatePool, so no extra call is logged and the allocation
  // countdown does not move.
  auto *Handles = static_cast<EFI_HANDLE *>(std::malloc(Size));
  std::memcpy(Handles, Found.data(), Size);
  // Without this record FreePool would not know the buffer and would refuse it.
  F.Pool_.push_back({EfiBootServicesData, Size, Handles, true});
  *Buffer = Handles;
  return Log(F, Call, Text, EFI_SUCCESS);
}

EFI_STATUS EFIAPI SimFirmware::Impl::LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"LocateProtocol", {Raw(Protocol), Raw(Registration), Raw(Interface)}, {}, EFI_SUCCESS, ""};
  if (Protocol != nullptr) {
    Call.Guids.push_back(*Protocol);
  }
  // Registration is logged but plays no part in the search.
  const std::string Text = GuidText(Protocol) + ", " + AddressText(Registration);
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return Log(F, Call, Text, EFI_INVALID_PARAMETER);
  }
  // When several handles carry the protocol, the first in the list supplies the interface.
  const std::vector<EFI_HANDLE> Found = F.HandlesWith(*Protocol);
  if (Found.empty()) {
    *Interface = nullptr;
    return Log(F, Call, Text, EFI_NOT_FOUND);
  }
  *Interface = F.FindProtocol(Found.front(), *Protocol);
  return Log(F, Call, Text, EFI_SUCCESS);
}

// The list forms: the pairs are read (a list with no null is refused), the fault hook is asked,
// then Apply does the work on the pairs.
template <typename APPLY>
EFI_STATUS SimFirmware::Impl::ListCall(SimFirmware &F, ServiceCall &Call, std::string Text, VA_LIST &Marker, APPLY Apply) {
  ProtocolList Pairs;
  // The list is read before the hook is asked, so that Call already holds every argument and GUID
  // by then. Text is this function's own copy and grows by one GUID for each pair.
  if (!ReadPairs(Marker, Call, Pairs, Text)) {
    F.Unexpected_.push_back(Call.Service + " with no null after " + std::to_string(MaximumProtocolPairs) + " pairs");
    return Log(F, Call, Text + ", ...", EFI_INVALID_PARAMETER);
  }
  if (const auto Forced = Ask(F, Call)) {
    return Log(F, Call, Text, *Forced);
  }
  return Log(F, Call, Text, Apply(Pairs));
}

EFI_STATUS EFIAPI SimFirmware::Impl::InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"InstallMultipleProtocolInterfaces", {Raw(Handle)}, {}, EFI_SUCCESS, ""};
  const std::string Text = Handle == nullptr ? "null" : *Handle == nullptr ? "new handle" : HandleText(F, *Handle);
  VA_LIST Marker;
  VA_START(Marker, Handle);
  // The status is kept in a local so that VA_END runs before the return, whichever way ListCall
  // ends. Install receives the caller's Handle pointer itself, so it can store a new handle there.
  const EFI_STATUS Status =
      ListCall(F, Call, Text, Marker, [&](const ProtocolList &Pairs) { return Install(F, Handle, Pairs); });
  VA_END(Marker);
  return Status;
}

EFI_STATUS EFIAPI SimFirmware::Impl::UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  SimFirmware &F = Firmware();
  ServiceCall Call{"UninstallMultipleProtocolInterfaces", {Raw(Handle)}, {}, EFI_SUCCESS, ""};
  VA_LIST Marker;
  VA_START(Marker, Handle);
  const EFI_STATUS Status = ListCall(F, Call, HandleText(F, Handle), Marker, [&](const ProtocolList &Pairs) {
    // All pairs go to Uninstall in one call, and only EFI_NOT_FOUND is translated; other statuses
    // pass through.
    const EFI_STATUS Result = Uninstall(F, Handle, Pairs);
    // Unlike the single form, the list form reports a missing pair as an invalid parameter.
    return Result == EFI_NOT_FOUND ? EFI_INVALID_PARAMETER : Result;
  });
  VA_END(Marker);
  return Status;
}

}  // namespace Sim
