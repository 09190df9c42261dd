// SPDX-License-Identifier: MIT
// POST message registration, the routine behind ReportPostMessage.
//
// C and C++. Include the platform's UEFI base types first (EFI_STATUS, UINT32); this header
// includes nothing. Call at TPL_NOTIFY or below: it locates a protocol and allocates pool.
#ifndef JORV_REGISTER_POST_MESSAGE_LIB_H_
#define JORV_REGISTER_POST_MESSAGE_LIB_H_

#ifdef __cplusplus
extern "C" {
#endif

// Registers the POST message with this ID from the POST-message service's table. Returns what
// AddPostMessage returned, or the status of the step that stopped first (LocateProtocol,
// GetMessageTable, EFI_OUT_OF_RESOURCES for a string); an ID the table lacks is a failed assertion
// and returns EFI_SUCCESS.
EFI_STATUS JorvRegisterPostMessage(UINT32 MessageId);

#ifdef __cplusplus
}
#endif

#endif  // JORV_REGISTER_POST_MESSAGE_LIB_H_
