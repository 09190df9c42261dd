// SPDX-License-Identifier: MIT
/* A platform's own UEFI type header, as a C firmware tree might write it: the names and sizes the
   UEFI specification gives, nothing borrowed from this project, no standard headers. The public
   headers are checked against it. */
#ifndef PLATFORM_TYPES_H_
#define PLATFORM_TYPES_H_

typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef unsigned long long UINTN;
typedef unsigned short CHAR16;
typedef void VOID;
typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;

typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

#define EFIAPI __attribute__((ms_abi))
#define EFI_SUCCESS ((EFI_STATUS)0)

#endif
