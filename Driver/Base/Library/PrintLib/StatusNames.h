// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiBaseTypes.h>

// The statuses the driver can meet, from the services it calls and from its own start-up, by the
// names %r gives them. The image holds them packed (StatusNames.cpp); the host's readable forms of
// statuses read them here, so each name is written once.
struct NamedStatus {
  EFI_STATUS Status;
  const CHAR8 *Name;
};

inline constexpr NamedStatus StatusNames[] = {
    {EFI_SUCCESS, "Success"},
    {EFI_LOAD_ERROR, "Load Error"},
    {EFI_INVALID_PARAMETER, "Invalid Parameter"},
    {EFI_UNSUPPORTED, "Unsupported"},
    {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
    {EFI_NOT_READY, "Not Ready"},
    {EFI_DEVICE_ERROR, "Device Error"},
    {EFI_OUT_OF_RESOURCES, "Out of Resources"},
    {EFI_NOT_FOUND, "Not Found"},
    {EFI_ACCESS_DENIED, "Access Denied"},
    {EFI_TIMEOUT, "Time Out"},
    {EFI_ALREADY_STARTED, "Already Started"},
    {EFI_ABORTED, "Aborted"},
    {EFI_SECURITY_VIOLATION, "Security Violation"},
};

// A readable name for a status, or null when it has none.
const CHAR8 *StatusName(EFI_STATUS Status);
