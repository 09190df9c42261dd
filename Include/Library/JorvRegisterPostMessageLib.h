#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
// Registers the POST message with this ID from the POST-message service's table.
EFI_STATUS JorvRegisterPostMessage(UINT32 MessageId);
}
