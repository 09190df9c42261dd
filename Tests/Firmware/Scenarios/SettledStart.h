// SPDX-License-Identifier: MIT
// The start shared by the boots that test what follows a failed assertion: CMOS selects 115200
// baud and error level 0, both UARTs already run so (the driver only probes them), the driver is
// loaded from the embedded bytes and started in the trace window "start", and the platform's
// POST-message service is installed.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <Protocol/JorvNmiButton.h>

#include "DriverImage.h"

struct SettledStart {
  LoadedDriver Driver;
  UINTN Image;                          // the watched index of Driver
  JORV_NMI_BUTTON_PROTOCOL *NmiButton;  // null when the start failed
};

SettledStart StartOnSettledMachine(EFI_HANDLE Application);
