// SPDX-License-Identifier: MIT
// The few firmware protocols the test applications use beyond the driver's own, member by member
// in the order the firmware lays them out.
#pragma once

#include <Uefi/UefiTables.h>

inline constexpr EFI_GUID LoadedImageProtocolGuid = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID SerialIoProtocolGuid = {
    0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};
inline constexpr EFI_GUID CpuArchProtocolGuid = {
    0x26BACCB1, 0x6F42, 0x11D4, {0xBC, 0xE7, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

struct LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  VOID *Unload;
};
static_assert(offsetof(LOADED_IMAGE_PROTOCOL, ImageBase) == 64);

// What an exception handler sees of the interrupted processor; only the fields up to the
// instruction pointer are named.
struct SYSTEM_CONTEXT_X64 {
  UINT64 ExceptionData;
  UINT8 FxSaveState[512];
  UINT64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  UINT64 Cr0, Cr1, Cr2, Cr3, Cr4, Cr8;
  UINT64 Rflags;
  UINT64 Ldtr, Tr;
  UINT64 Gdtr[2], Idtr[2];
  UINT64 Rip;
};
static_assert(offsetof(SYSTEM_CONTEXT_X64, Rip) == 672);

typedef VOID(EFIAPI *CPU_INTERRUPT_HANDLER)(INTN ExceptionType, SYSTEM_CONTEXT_X64 *Context);

struct CPU_ARCH_PROTOCOL;
typedef EFI_STATUS(EFIAPI *CPU_REGISTER_INTERRUPT_HANDLER)(CPU_ARCH_PROTOCOL *This, INTN InterruptType,
                                                          CPU_INTERRUPT_HANDLER Handler);

struct CPU_ARCH_PROTOCOL {
  VOID *FlushDataCache;
  VOID *EnableInterrupt;
  VOID *DisableInterrupt;
  VOID *GetInterruptState;
  VOID *Init;
  CPU_REGISTER_INTERRUPT_HANDLER RegisterInterruptHandler;
  VOID *GetTimerValue;
  VOID *SetMemoryAttributes;
  UINT32 NumberOfTimers;
  UINT32 DmaBufferAlignment;
};
static_assert(offsetof(CPU_ARCH_PROTOCOL, RegisterInterruptHandler) == 40);

inline constexpr INTN BreakpointVector = 3;

// The system table's text console, as far as writing a string goes.
struct TEXT_OUTPUT_PROTOCOL;
typedef EFI_STATUS(EFIAPI *TEXT_OUTPUT_STRING)(TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String);
struct TEXT_OUTPUT_PROTOCOL {
  VOID *Reset;
  TEXT_OUTPUT_STRING OutputString;
};
