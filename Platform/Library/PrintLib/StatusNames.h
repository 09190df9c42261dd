// SPDX-License-Identifier: MIT
#pragma once

#include <Uefi/UefiBaseTypes.h>

// A readable name for a status, or null when it has none.
const CHAR8 *StatusName(EFI_STATUS Status);
