// SPDX-License-Identifier: MIT
// A simulated UEFI firmware: a system table whose boot and runtime services are real EFIAPI
// functions over a handle database, tracked pool memory, a current TPL and a configuration table.
// Every call through the tables is logged; a call of a service the driver has no business calling
// is recorded as unexpected. One firmware is current at a time.
#pragma once

#include <Uefi/UefiTables.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Sim {

std::string FormatGuid(const EFI_GUID &Guid);
// Every status with a name, by the name %r gives it: the driver's own table, then the few
// statuses the driver never meets. StatusText prints these names, and any other status in hex.
std::vector<std::pair<EFI_STATUS, std::string>> NamedStatuses();
std::string StatusText(EFI_STATUS Status);

struct ServiceCall {
  std::string Service;
  std::vector<UINT64> Args;  // the raw arguments, in order (GUID pointers as addresses)
  std::vector<EFI_GUID> Guids;  // the GUIDs the call named, in order
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Text;  // readable form, e.g. "AllocatePool(EfiBootServicesData, 68) -> Success"
};

struct PoolBlock {
  EFI_MEMORY_TYPE Type;
  UINTN Size;
  void *Address;
  bool Live;
};

class SimFirmware {
 public:
  SimFirmware();
  ~SimFirmware();
  SimFirmware(const SimFirmware &) = delete;
  SimFirmware &operator=(const SimFirmware &) = delete;

  static SimFirmware *Current();

  EFI_SYSTEM_TABLE *SystemTable() { return &SystemTable_; }
  EFI_BOOT_SERVICES *BootServices() { return &BootServices_; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &RuntimeServices_; }

  // A new image handle, as the firmware makes one for each loaded image.
  EFI_HANDLE CreateImageHandle();

  void AddConfigurationTable(const EFI_GUID &Guid, void *Table);

  EFI_TPL Tpl() const { return Tpl_; }
  void SetTpl(EFI_TPL Tpl) { Tpl_ = Tpl; }

  // Direct views of the handle database (not logged).
  void *FindProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Guid) const;
  EFI_STATUS InstallDirect(EFI_HANDLE *Handle, const EFI_GUID &Guid, void *Interface);
  EFI_STATUS UninstallDirect(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface);

  const std::vector<PoolBlock> &Pool() const { return Pool_; }
  std::vector<PoolBlock> LiveBlocks() const;
  // The Nth AllocatePool call from now fails with EFI_OUT_OF_RESOURCES (1 is the next one).
  void FailAllocation(unsigned Nth);
  // The Nth FreePool call from now fails with Status and releases nothing.
  void FailFree(unsigned Nth, EFI_STATUS Status = EFI_INVALID_PARAMETER);
  // Asked before every logged call; a status makes the call fail with it and do nothing else.
  std::function<std::optional<EFI_STATUS>(const ServiceCall &)> Fault;

  const std::vector<ServiceCall> &Calls() const { return Calls_; }
  std::vector<std::string> CallTexts() const;
  std::vector<std::string> CallNames() const;
  void ClearCalls() { Calls_.clear(); }
  const std::vector<std::string> &UnexpectedCalls() const { return Unexpected_; }

  // Used by the service functions.
  struct Impl;

 private:
  friend struct Impl;
  struct HandleRecord {
    std::vector<std::pair<EFI_GUID, void *>> Protocols;
    unsigned Id = 0;  // 1, 2, ... in creation order; names the handle in call texts
  };

  EFI_SYSTEM_TABLE SystemTable_{};
  EFI_BOOT_SERVICES BootServices_{};
  EFI_RUNTIME_SERVICES RuntimeServices_{};
  std::vector<EFI_CONFIGURATION_TABLE> Configuration_;
  EFI_TPL Tpl_ = TPL_APPLICATION;
  std::vector<HandleRecord *> Handles_;  // in creation order; each record's address is its handle
  std::vector<HandleRecord *> Retired_;  // handles that lost their last protocol; kept so no new
                                         // handle ever reuses their address
  unsigned NextHandleId_ = 1;
  std::vector<PoolBlock> Pool_;
  std::vector<ServiceCall> Calls_;
  std::vector<std::string> Unexpected_;
  unsigned AllocationCountdown_ = 0;
  unsigned FreeCountdown_ = 0;
  EFI_STATUS FreeFailure_ = EFI_INVALID_PARAMETER;
};

}  // namespace Sim
