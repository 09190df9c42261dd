// SPDX-License-Identifier: MIT
// The driver's debug error level: settled once from the build setting, the hand-off HOB or CMOS,
// and published through the debug-mask protocol on the image handle.
#include <BoardConstants.h>
#include <BuildSettings.h>
#include <Guid/JorvErrorLevelHob.h>
#include <Library/BaseMemoryLib.h>
#include <Library/CmosLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Pi/PiHob.h>
#include <Protocol/DebugMask.h>

extern "C" {
constinit const EFI_GUID gEfiDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
constinit const EFI_GUID gEfiHobListGuid = EFI_HOB_LIST_GUID;
constinit const EFI_GUID gEfiGenericVariableGuid = JORV_ERROR_LEVEL_HOB_GUID;
}

namespace ErrorLevelLib {

// The level lives in four CMOS bytes from this index up, least significant first.
using Board::CmosErrorLevel;
constexpr UINT8 CmosErrorLevelBytes = 4;
static_assert(CmosErrorLevelBytes == sizeof(UINT32));

static EFI_STATUS EFIAPI GetDebugMask(EFI_DEBUG_MASK_PROTOCOL *This, UINTN *CurrentDebugMask);
static EFI_STATUS EFIAPI SetDebugMask(EFI_DEBUG_MASK_PROTOCOL *This, UINTN NewDebugMask);

static constinit UINT32 gCurrentErrorLevel = 0;
static constinit BOOLEAN gErrorLevelLookupDone = FALSE;
static constinit EFI_SYSTEM_TABLE *gErrorLevelSystemTable = nullptr;
static constinit EFI_DEBUG_MASK_PROTOCOL gDebugMaskInstance = {
    EFI_DEBUG_MASK_PROTOCOL_REVISION,
    GetDebugMask,
    SetDebugMask,
};

static EFI_STATUS EFIAPI GetDebugMask(EFI_DEBUG_MASK_PROTOCOL *, UINTN *CurrentDebugMask) {
  if (CurrentDebugMask == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *CurrentDebugMask = gCurrentErrorLevel;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI SetDebugMask(EFI_DEBUG_MASK_PROTOCOL *, UINTN NewDebugMask) {
  gCurrentErrorLevel = static_cast<UINT32>(NewDebugMask);
  return EFI_SUCCESS;
}

template <typename TYPE>
static TYPE ReadAt(const UINT8 *Address) {
  TYPE Value;
  CopyMem(&Value, Address, sizeof(Value));
  return Value;
}

static const UINT8 *FindHobList(const EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    const EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
    if (CompareGuid(&Entry.VendorGuid, &gEfiHobListGuid)) {
      return static_cast<const UINT8 *>(Entry.VendorTable);
    }
  }
  return nullptr;
}

// Walks the list for the first error-level hand-off HOB. A list that starts with a hand-off
// information table is bounded by its end pointer; a HOB shorter than its own header would make
// the walk stand still or run backwards, so it ends the walk, as does anything past the bound.
static bool FindHandoffLevel(const UINT8 *HobList, UINT32 *Level) {
  constexpr UINTN HeaderSize = sizeof(EFI_HOB_GENERIC_HEADER);
  constexpr UINTN LevelOffset = sizeof(EFI_HOB_GUID_TYPE);
  const UINTN Start = reinterpret_cast<UINTN>(HobList);
  UINTN End = ~UINTN(0);
  if (ReadAt<UINT16>(HobList) == EFI_HOB_TYPE_HANDOFF &&
      ReadAt<UINT16>(HobList + 2) >= sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    End = ReadAt<UINT64>(HobList + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList));
  }

  for (UINTN Hob = Start; Hob >= Start && Hob <= End && End - Hob >= HeaderSize;) {
    // Walked as integers so that a wild HobLength never forms an out-of-range pointer.
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Hob);  // NOLINT(performance-no-int-to-ptr)
    const UINT16 Type = ReadAt<UINT16>(Bytes);
    const UINT16 Length = ReadAt<UINT16>(Bytes + 2);
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST || Length < HeaderSize || End - Hob < Length) {
      return false;
    }
    // The name and the level must both lie inside the HOB.
    if (Type == EFI_HOB_TYPE_GUID_EXTENSION && Length >= LevelOffset + sizeof(UINT32)) {
      const EFI_GUID Name = ReadAt<EFI_GUID>(Bytes + offsetof(EFI_HOB_GUID_TYPE, Name));
      if (CompareGuid(&Name, &gEfiGenericVariableGuid)) {
        *Level = ReadAt<UINT32>(Bytes + LevelOffset);
        return true;
      }
    }
    Hob += Length;
  }
  return false;
}

static EFI_TPL CallerTpl() {
  EFI_BOOT_SERVICES *BootServices = gErrorLevelSystemTable->BootServices;
  const EFI_TPL Tpl = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  BootServices->RestoreTPL(Tpl);
  return Tpl;
}

static UINT32 ReadCmosErrorLevel() {
  UINT32 Level = 0;
  for (UINT8 Byte = 0; Byte < CmosErrorLevelBytes; ++Byte) {
    Level |= UINT32(CmosRead8(UINT8(CmosErrorLevel + Byte))) << (8 * Byte);
  }
  return Level;
}

}  // namespace ErrorLevelLib
using namespace ErrorLevelLib;

EFI_STATUS EFIAPI ErrorLevelInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gCurrentErrorLevel = BuildSettings::DebugPrintErrorLevel;
  // cppcheck-suppress knownConditionTrueFalse ; a test build configures a level
  if (gCurrentErrorLevel != 0) {
    gErrorLevelLookupDone = TRUE;
  } else if (SystemTable->NumberOfTableEntries != 0) {
    const UINT8 *HobList = FindHobList(SystemTable);
    UINT32 Level = 0;
    if (HobList != nullptr && FindHandoffLevel(HobList, &Level)) {
      gErrorLevelLookupDone = TRUE;
      gCurrentErrorLevel = Level;
    }
  }

  gErrorLevelSystemTable = SystemTable;
  const EFI_STATUS Status = SystemTable->BootServices->InstallMultipleProtocolInterfaces(
      &ImageHandle, &gEfiDebugMaskProtocolGuid, &gDebugMaskInstance, nullptr);
  GetDebugPrintErrorLevel();
  return Status;
}

EFI_STATUS EFIAPI ErrorLevelCleanup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return SystemTable->BootServices->UninstallMultipleProtocolInterfaces(ImageHandle, &gEfiDebugMaskProtocolGuid,
                                                                        &gDebugMaskInstance, nullptr);
}

UINT32 GetDebugPrintErrorLevel(VOID) {
  if (gErrorLevelSystemTable == nullptr) {
    return BuildSettings::DebugPrintErrorLevel;
  }
  if (gErrorLevelLookupDone) {
    return gCurrentErrorLevel;
  }
  // CMOS is only touched by callers at TPL_CALLBACK or below; others see the level as it is.
  if (CallerTpl() > TPL_CALLBACK) {
    return gCurrentErrorLevel;
  }
  gErrorLevelLookupDone = TRUE;
  if (gCurrentErrorLevel == 0) {
    gCurrentErrorLevel = ReadCmosErrorLevel();
  }
  return gCurrentErrorLevel;
}
