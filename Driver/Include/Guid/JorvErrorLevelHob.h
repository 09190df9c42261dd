// SPDX-License-Identifier: MIT
// The driver's error-level hand-off, for the PEI code that builds the HOB, and the driver's file
// GUID, for the volume that carries it (from Guid/JorvNmiButtonDxeFile.h, which the build
// generates from Driver/Config/FileGuid.txt).
//
// C and C++. Include the platform's UEFI base types first (EFI_GUID, UINT32); this header includes
// nothing else.
//
// At start-up, when its build sets no error level, the driver walks the HOB list and takes the
// first GUID-extension HOB (type 4) of this name: the first four bytes of its data, little-endian,
// become the debug error level, even when they are 0. The data's size is not checked, so give at
// least these four bytes. Without such a HOB the level comes from CMOS 0x7A..0x7D. A build that sets
// its own level never reads the HOB.
#ifndef JORV_ERROR_LEVEL_HOB_H_
#define JORV_ERROR_LEVEL_HOB_H_

#include <Guid/JorvNmiButtonDxeFile.h>

#define JORV_ERROR_LEVEL_HOB_GUID {0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}}

#ifdef __cplusplus
extern "C" {
#endif

// The HOB's data, after the 24-byte GUID-extension header; 4 bytes.
typedef struct {
  UINT32 ErrorLevel;
} JORV_ERROR_LEVEL_HOB_DATA;

#ifdef __cplusplus
}
#endif

#endif  // JORV_ERROR_LEVEL_HOB_H_
