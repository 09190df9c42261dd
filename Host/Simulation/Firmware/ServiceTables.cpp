// SPDX-License-Identifier: MIT
// The system table and the two service tables. Members the driver has no business calling point
// at stubs that record the call as unexpected and fail it.
#include "Firmware/SimFirmwareImpl.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace Sim {

namespace {

// Kept in static storage because FillTables stores its address in the system table, and that
// pointer must outlive the call.
constinit CHAR16 FirmwareVendor[] = u"Jorv simulated firmware";
// Major version in the upper 16 bits, minor in the lower: (2 << 16) | 70 is 0x00020046, which UEFI
// reads as 2.7.
constexpr UINT32 UefiRevision = (2u << 16) | 70u;

// Carries a string literal as a template argument. Length counts the terminator, so "Stall" gives
// a MemberName<6>, and Value can be passed on as an ordinary C string.
template <size_t Length>
struct MemberName {
  constexpr MemberName(const char (&Text)[Length]) { std::copy_n(Text, Length, Value); }
  char Value[Length];
};

// One distinct function per member, so a call is reported by the member's own name. It has the
// member's own type: a call through a pointer of another type is undefined.
template <MemberName Name, typename SLOT>
struct UnexpectedService;

// Takes the slot's pointer type apart so that Call gets exactly the same signature. A type ending
// in a C ellipsis does not match, and the primary template has no body, so a variadic member needs
// a real function or the build stops.
template <MemberName Name, typename RETURN, typename... ARGUMENTS>
struct UnexpectedService<Name, RETURN(EFIAPI *)(ARGUMENTS...)> {
  static RETURN EFIAPI Call(ARGUMENTS...) {
    // A VOID member cannot hand a status back, so its caller sees nothing and the record is the
    // only trace of the call.
    if constexpr (std::is_void_v<RETURN>) {
      SimFirmware::Impl::Unexpected(Name.Value);
    } else {
      return SimFirmware::Impl::Unexpected(Name.Value);
    }
  }
};

// A member that holds no function type (the boot services' Reserved) is given one all the same.
template <MemberName Name>
struct UnexpectedService<Name, VOID *> {
  static EFI_STATUS EFIAPI Call() { return SimFirmware::Impl::Unexpected(Name.Value); }
};

// The cast is the identity for every member but Reserved.
template <MemberName Name, typename SLOT>
void Point(SLOT &Slot) {
  // std::bit_cast compiles only when both sides have the same size, so a slot that is not as wide
  // as a function pointer is refused at build time.
  Slot = std::bit_cast<SLOT>(&UnexpectedService<Name, SLOT>::Call);
}

template <typename TABLE>
void SetHeader(TABLE &Table, UINT64 Signature) {
  Table.Hdr.Signature = Signature;
  Table.Hdr.Revision = UefiRevision;
  // The size of the whole table, not of the header alone.
  Table.Hdr.HeaderSize = sizeof(TABLE);
}

// Every member after the header must have been given a function.
template <typename TABLE>
void CheckFilled(const TABLE &Table, const char *Name) {
  // Holds only for a table whose members after the header are all pointer-sized. With 8-byte
  // pointers the runtime table has a 24-byte header and 14 members: (136 - 24) / 8 = 14. The
  // system table mixes in other fields and so is not checked this way.
  constexpr size_t Members = (sizeof(TABLE) - sizeof(EFI_TABLE_HEADER)) / sizeof(void *);
  void *Slots[Members];
  // Copying the bytes out avoids reading function pointers through an lvalue of an unrelated type.
  std::memcpy(Slots, reinterpret_cast<const UINT8 *>(&Table) + sizeof(EFI_TABLE_HEADER), sizeof(Slots));
  for (size_t Index = 0; Index < Members; ++Index) {
    // The tables start out zeroed, so a member that FillTables forgot is still null here. Index
    // counts from 0 at the first member after the header, in declaration order.
    if (Slots[Index] == nullptr) {
      std::fprintf(stderr, "SimFirmware: member %zu of %s has no function\n", Index, Name);
      std::abort();
    }
  }
}

}  // namespace

// Makes the reported name and the slot from one token, so the two cannot drift apart.
#define JORV_UNEXPECTED(Table, Member) Point<#Member>((Table).Member)

// Runs from the constructor, before the firmware becomes current. The system table ends up
// pointing at members of Target itself, so the tables are usable only while that object stays
// where it is.
void SimFirmware::Impl::FillTables(SimFirmware &Target) {
  EFI_BOOT_SERVICES &Boot = Target.BootServices_;
  SetHeader(Boot, EFI_BOOT_SERVICES_SIGNATURE);
  Boot.RaiseTPL = RaiseTPL;
  Boot.RestoreTPL = RestoreTPL;
  Boot.AllocatePool = AllocatePool;
  Boot.FreePool = FreePool;
  Boot.InstallProtocolInterface = InstallProtocolInterface;
  Boot.UninstallProtocolInterface = UninstallProtocolInterface;
  Boot.HandleProtocol = HandleProtocol;
  Boot.LocateHandleBuffer = LocateHandleBuffer;
  Boot.LocateProtocol = LocateProtocol;
  Boot.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  Boot.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  // To simulate one of these services, assign its function above and remove its line here; a line
  // left in place would overwrite the assignment.
  JORV_UNEXPECTED(Boot, AllocatePages);
  JORV_UNEXPECTED(Boot, FreePages);
  JORV_UNEXPECTED(Boot, GetMemoryMap);
  JORV_UNEXPECTED(Boot, CreateEvent);
  JORV_UNEXPECTED(Boot, SetTimer);
  JORV_UNEXPECTED(Boot, WaitForEvent);
  JORV_UNEXPECTED(Boot, SignalEvent);
  JORV_UNEXPECTED(Boot, CloseEvent);
  JORV_UNEXPECTED(Boot, CheckEvent);
  JORV_UNEXPECTED(Boot, ReinstallProtocolInterface);
  JORV_UNEXPECTED(Boot, Reserved);
  JORV_UNEXPECTED(Boot, RegisterProtocolNotify);
  JORV_UNEXPECTED(Boot, LocateHandle);
  JORV_UNEXPECTED(Boot, LocateDevicePath);
  JORV_UNEXPECTED(Boot, InstallConfigurationTable);
  JORV_UNEXPECTED(Boot, LoadImage);
  JORV_UNEXPECTED(Boot, StartImage);
  JORV_UNEXPECTED(Boot, Exit);
  JORV_UNEXPECTED(Boot, UnloadImage);
  JORV_UNEXPECTED(Boot, ExitBootServices);
  JORV_UNEXPECTED(Boot, GetNextMonotonicCount);
  JORV_UNEXPECTED(Boot, Stall);
  JORV_UNEXPECTED(Boot, SetWatchdogTimer);
  JORV_UNEXPECTED(Boot, ConnectController);
  JORV_UNEXPECTED(Boot, DisconnectController);
  JORV_UNEXPECTED(Boot, OpenProtocol);
  JORV_UNEXPECTED(Boot, CloseProtocol);
  JORV_UNEXPECTED(Boot, OpenProtocolInformation);
  JORV_UNEXPECTED(Boot, ProtocolsPerHandle);
  JORV_UNEXPECTED(Boot, CalculateCrc32);
  JORV_UNEXPECTED(Boot, CopyMem);
  JORV_UNEXPECTED(Boot, SetMem);
  JORV_UNEXPECTED(Boot, CreateEventEx);
  // Has to follow the last assignment to Boot, since any slot still null at this point aborts the
  // run.
  CheckFilled(Boot, "EFI_BOOT_SERVICES");

  EFI_RUNTIME_SERVICES &Runtime = Target.RuntimeServices_;
  SetHeader(Runtime, EFI_RUNTIME_SERVICES_SIGNATURE);
  JORV_UNEXPECTED(Runtime, GetTime);
  JORV_UNEXPECTED(Runtime, SetTime);
  JORV_UNEXPECTED(Runtime, GetWakeupTime);
  JORV_UNEXPECTED(Runtime, SetWakeupTime);
  JORV_UNEXPECTED(Runtime, SetVirtualAddressMap);
  JORV_UNEXPECTED(Runtime, ConvertPointer);
  JORV_UNEXPECTED(Runtime, GetVariable);
  JORV_UNEXPECTED(Runtime, GetNextVariableName);
  JORV_UNEXPECTED(Runtime, SetVariable);
  JORV_UNEXPECTED(Runtime, GetNextHighMonotonicCount);
  JORV_UNEXPECTED(Runtime, ResetSystem);
  JORV_UNEXPECTED(Runtime, UpdateCapsule);
  JORV_UNEXPECTED(Runtime, QueryCapsuleCapabilities);
  JORV_UNEXPECTED(Runtime, QueryVariableInfo);
  CheckFilled(Runtime, "EFI_RUNTIME_SERVICES");

  EFI_SYSTEM_TABLE &System = Target.SystemTable_;
  SetHeader(System, EFI_SYSTEM_TABLE_SIGNATURE);
  System.FirmwareVendor = FirmwareVendor;
  System.FirmwareRevision = 0x00010000;
  System.RuntimeServices = &Target.RuntimeServices_;
  System.BootServices = &Target.BootServices_;
  // AddConfigurationTable repeats these two assignments after each addition. An empty list is
  // given as an explicit null because data() of an empty vector need not be null.
  System.NumberOfTableEntries = Target.Configuration_.size();
  System.ConfigurationTable = Target.Configuration_.empty() ? nullptr : Target.Configuration_.data();
}

#undef JORV_UNEXPECTED

// Ends each stub's call. The name is recorded before Fault is asked, so a forced status, even
// EFI_SUCCESS, changes what the caller gets but does not hide the call from UnexpectedCalls.
EFI_STATUS SimFirmware::Impl::Unexpected(const char *Member) {
  SimFirmware &F = Firmware();
  F.Unexpected_.push_back(Member);
  // Args and Guids stay empty because the stubs drop their arguments; the log shows "..." in their
  // place, as in "Stall(...) -> " and the status. Log replaces the placeholder status and text.
  ServiceCall Call{Member, {}, {}, EFI_SUCCESS, ""};
  const auto Forced = Ask(F, Call);
  return Log(F, Call, "...", Forced ? *Forced : EFI_UNSUPPORTED);
}

}  // namespace Sim
