// SPDX-License-Identifier: MIT
// The driver's entry points that the fuzz checks drive. A fuzzer takes them from the driver linked
// into it; the ordinary tests take them from a freshly loaded module copy.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/JorvRegisterPostMessageLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace FuzzChecks {

struct DriverEntryPoints {
  decltype(&::ErrorLevelInitialize) ErrorLevelInitialize;
  decltype(&::JorvRegisterPostMessage) JorvRegisterPostMessage;
  decltype(&::AsciiSPrint) AsciiSPrint;
  decltype(&::AsciiVSPrint) AsciiVSPrint;
  decltype(&::SerialPortWrite) SerialPortWrite;
  EFI_BOOT_SERVICES **BootServices;  // the driver's gBS
};

}  // namespace FuzzChecks
