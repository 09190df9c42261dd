// SPDX-License-Identifier: MIT
// The demonstration's POST-message service: a small message catalogue, each message shown on
// registration at once, as a platform's POST screen or log would.
#pragma once

#include <Uefi/UefiBaseTypes.h>

EFI_STATUS InstallPlatformPostMessages();
UINTN ShownMessages();
