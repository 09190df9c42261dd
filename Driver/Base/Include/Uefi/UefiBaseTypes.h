// SPDX-License-Identifier: MIT
// Base types, status codes and calling convention shared by the image and the host build.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uint64_t UINTN;
typedef int64_t INTN;
typedef UINT8 BOOLEAN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

static_assert(sizeof(void *) == 8, "x86-64 only");

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// Firmware interfaces use the MS x64 convention on every target, so host code can stand in
// for firmware tables and call through them.
#define EFIAPI __attribute__((ms_abi))

// Variable argument lists follow the MS x64 layout on both targets.
typedef __builtin_ms_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_ms_va_start(Marker, Parameter)
#define VA_ARG(Marker, TYPE) __builtin_va_arg(Marker, TYPE)
#define VA_END(Marker) __builtin_ms_va_end(Marker)

typedef UINTN RETURN_STATUS;
typedef RETURN_STATUS EFI_STATUS;

inline constexpr UINTN MAX_BIT = 0x8000000000000000ULL;

constexpr EFI_STATUS EncodeError(UINTN Code) { return MAX_BIT | Code; }
constexpr EFI_STATUS EncodeWarning(UINTN Code) { return Code; }

inline constexpr RETURN_STATUS RETURN_SUCCESS = 0;
inline constexpr RETURN_STATUS RETURN_DEVICE_ERROR = EncodeError(7);
inline constexpr RETURN_STATUS RETURN_BUFFER_TOO_SMALL = EncodeError(5);
inline constexpr RETURN_STATUS RETURN_INVALID_PARAMETER = EncodeError(2);
inline constexpr RETURN_STATUS RETURN_ABORTED = EncodeError(21);

inline constexpr EFI_STATUS EFI_SUCCESS = 0;
inline constexpr EFI_STATUS EFI_LOAD_ERROR = EncodeError(1);
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = EncodeError(2);
inline constexpr EFI_STATUS EFI_UNSUPPORTED = EncodeError(3);
inline constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EncodeError(4);
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EncodeError(5);
inline constexpr EFI_STATUS EFI_NOT_READY = EncodeError(6);
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = EncodeError(7);
inline constexpr EFI_STATUS EFI_WRITE_PROTECTED = EncodeError(8);
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EncodeError(9);
inline constexpr EFI_STATUS EFI_NOT_FOUND = EncodeError(14);
inline constexpr EFI_STATUS EFI_ACCESS_DENIED = EncodeError(15);
inline constexpr EFI_STATUS EFI_TIMEOUT = EncodeError(18);
inline constexpr EFI_STATUS EFI_NOT_STARTED = EncodeError(19);
inline constexpr EFI_STATUS EFI_ALREADY_STARTED = EncodeError(20);
inline constexpr EFI_STATUS EFI_ABORTED = EncodeError(21);
inline constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EncodeError(26);

constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & MAX_BIT) != 0; }
constexpr bool RETURN_ERROR(RETURN_STATUS Status) { return (Status & MAX_BIT) != 0; }

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

inline constexpr EFI_TPL TPL_APPLICATION = 4;
inline constexpr EFI_TPL TPL_CALLBACK = 8;
inline constexpr EFI_TPL TPL_NOTIFY = 16;
inline constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

// Four ASCII characters in memory order, as record signatures are written.
constexpr UINT32 SIGNATURE_32(char A, char B, char C, char D) {
  return UINT32(UINT8(A)) | (UINT32(UINT8(B)) << 8) | (UINT32(UINT8(C)) << 16) | (UINT32(UINT8(D)) << 24);
}

