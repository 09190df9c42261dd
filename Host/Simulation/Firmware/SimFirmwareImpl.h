// SPDX-License-Identifier: MIT
// The simulated firmware's service functions and the handle database behind them; private to the
// simulation library.
#pragma once

#include "Firmware/SimFirmware.h"

#include <utility>
#include <vector>

namespace Sim {

using ProtocolList = std::vector<std::pair<EFI_GUID, void *>>;

std::string MemoryTypeText(EFI_MEMORY_TYPE Type);
std::string AddressText(const void *Address);

struct SimFirmware::Impl {
  static SimFirmware &Firmware();  // the current one; a service called without one stops the run
  static void FillTables(SimFirmware &Target);

  static HandleRecord *Find(const SimFirmware &Target, EFI_HANDLE Handle);
  static std::string HandleText(const SimFirmware &Target, EFI_HANDLE Handle);
  // All or nothing. A null *Handle gets a new handle; a protocol already on the handle, or named
  // twice, refuses the whole list with EFI_INVALID_PARAMETER.
  static EFI_STATUS Install(SimFirmware &Target, EFI_HANDLE *Handle, const ProtocolList &Protocols);
  // All or nothing; EFI_NOT_FOUND when any pair is not on the handle with that very interface.
  static EFI_STATUS Uninstall(SimFirmware &Target, EFI_HANDLE Handle, const ProtocolList &Protocols);

  static std::optional<EFI_STATUS> Ask(SimFirmware &Target, const ServiceCall &Call);
  static EFI_STATUS Log(SimFirmware &Target, ServiceCall &Call, const std::string &ArgumentText, EFI_STATUS Status);
  static EFI_STATUS Unexpected(const char *Member);
  template <typename APPLY>
  static EFI_STATUS ListCall(SimFirmware &F, ServiceCall &Call, std::string Text, VA_LIST &Marker, APPLY Apply);

  static EFI_TPL EFIAPI RaiseTPL(EFI_TPL NewTpl);
  static VOID EFIAPI RestoreTPL(EFI_TPL OldTpl);
  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  static EFI_STATUS EFIAPI FreePool(VOID *Buffer);
  static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                    EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
  static EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                              VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  static EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
  static EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);
};

}  // namespace Sim
