// SPDX-License-Identifier: MIT
// Where a dispatched image came from: the firmware-file node of its loaded image's FilePath and
// the firmware volume behind its DeviceHandle.
#pragma once

#include <Uefi/UefiTables.h>

// The driver's file GUID, from the header the build generates (Driver/Config/FileGuid.txt).
extern const EFI_GUID DriverFileGuid;

// Checks that Image was started from the driver's firmware file in a firmware volume: its
// FilePath is one firmware-file node naming DriverFileGuid, and its device's path ends in a
// firmware-volume node, whose GUID is reported ("volume <GUID>") for the checker to hold against
// the volume the driver was put into.
VOID CheckStartedFromFirmwareFile(EFI_HANDLE Image);
