// SPDX-License-Identifier: MIT
// Direct hardware access of the test applications: CMOS presets, UART presets and read-back, and
// the port 0x80 markers that bracket a window of QEMU's port trace.
#pragma once

#include <Uefi/UefiBaseTypes.h>

VOID CmosWrite(UINT8 Index, UINT8 Value);
UINT8 CmosRead(UINT8 Index);
// The serial-settings byte 0x6F and the error level in 0x7A..0x7D, least significant first.
VOID PresetCmos(UINT8 SerialSettings, const UINT8 (&ErrorLevel)[4]);

struct UartRegisters {
  UINT8 Lcr;
  UINT16 Divisor;
  UINT8 Ier;
  UINT8 Mcr;
  UINT8 Iir;
};

// Leaves LCR as it found it.
UartRegisters ReadUart(UINTN Base);
VOID PresetUart(UINTN Base, UINT8 Lcr, UINT16 Divisor, UINT8 Fcr, UINT8 Mcr);

// Window markers; the checker knows the same values.
enum TraceMarker : UINT8 { WindowBegin = 0xB0, WindowEnd = 0xB1, ConsolesDisconnected = 0xB2 };
VOID MarkTrace(TraceMarker Marker);

// The checker matches windows to names in the order they are announced.
VOID BeginWindow(const CHAR8 *Name);
VOID EndWindow();
