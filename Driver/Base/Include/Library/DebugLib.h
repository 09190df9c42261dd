// SPDX-License-Identifier: MIT
// Debug prints and the assertion convention. Every check runs only when the build enables
// assertions; a failed check calls DebugAssert with the source file's name (never its build path),
// the line and the check's text, and goes on with the next statement when DebugAssert returns.
#pragma once

#include <Uefi/UefiBaseTypes.h>

inline constexpr UINTN DEBUG_WARN = 0x00000002;
inline constexpr UINTN DEBUG_INFO = 0x00000040;
inline constexpr UINTN DEBUG_ERROR = 0x80000000;

extern "C" {
VOID EFIAPI DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...);
VOID EFIAPI DebugVPrint(UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Marker);
VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
BOOLEAN DebugAssertEnabled(VOID);
BOOLEAN DebugPrintEnabled(VOID);
BOOLEAN DebugPrintLevelEnabled(UINTN ErrorLevel);
VOID CpuBreakpoint(VOID);
VOID CpuDeadLoop(VOID);
}

#define JORV_ASSERT_TEXT(Condition, Text)                 \
  do {                                                    \
    if (DebugAssertEnabled()) {                           \
      if (!(Condition)) {                                 \
        DebugAssert(__FILE_NAME__, __LINE__, Text);       \
      }                                                   \
    }                                                     \
  } while (false)

// The plain check; its text is the expression.
#define ASSERT(Expression) JORV_ASSERT_TEXT(Expression, #Expression)

// A pointer check whose text reads as the firmware's C sources spell a null test.
#define ASSERT_NOT_NULL(Pointer) JORV_ASSERT_TEXT((Pointer) != nullptr, #Pointer " != ((void *) 0)")

#define JORV_ASSERT_STATUS(StatusParameter, IsError, Banner, Text)                          \
  do {                                                                                      \
    if (DebugAssertEnabled()) {                                                             \
      if (IsError(StatusParameter)) {                                                       \
        if (DebugPrintEnabled() && DebugPrintLevelEnabled(DEBUG_ERROR)) {                   \
          DebugPrint(DEBUG_ERROR, Banner, StatusParameter);                                 \
        }                                                                                   \
        DebugAssert(__FILE_NAME__, __LINE__, Text);                                         \
      }                                                                                     \
    }                                                                                       \
  } while (false)

#define ASSERT_EFI_ERROR(StatusParameter)                                                  \
  JORV_ASSERT_STATUS(StatusParameter, EFI_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n",     \
                     "!EFI_ERROR (" #StatusParameter ")")

#define ASSERT_RETURN_ERROR(StatusParameter)                                               \
  JORV_ASSERT_STATUS(StatusParameter, RETURN_ERROR, "\nASSERT_RETURN_ERROR (Status = %r)\n", \
                     "!RETURN_ERROR (" #StatusParameter ")")

// The record check: the address of the record holding Field at Record, after its signature is
// tested. A record whose signature does not match is reported and yields null, so nothing is read
// through a foreign pointer.
template <typename TYPE, typename FIELD>
inline TYPE *CheckedRecord(FIELD *Record, UINTN FieldOffset, UINTN Signature, const CHAR8 *FileName,
                           UINTN LineNumber) {
  TYPE *Candidate = reinterpret_cast<TYPE *>(reinterpret_cast<UINT8 *>(Record) - FieldOffset);
  if (DebugAssertEnabled() && Candidate->Signature != Signature) {
    DebugAssert(FileName, LineNumber, "CR has Bad Signature");
    return nullptr;
  }
  return Candidate;
}

#define CR(Record, TYPE, Field, TestSignature) \
  CheckedRecord<TYPE>(Record, offsetof(TYPE, Field), TestSignature, __FILE_NAME__, __LINE__)
