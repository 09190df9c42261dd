// SPDX-License-Identifier: MIT
// Direct hardware access of the test applications: CMOS presets, UART presets and read-back, and
// the markers that bracket a window of QEMU's port trace.
#pragma once

#include <PortContractValues.h>
#include <Uefi/UefiBaseTypes.h>

VOID CmosWrite(UINT8 Index, UINT8 Value);
UINT8 CmosRead(UINT8 Index);
// The serial-settings byte and the four error-level bytes, least significant first.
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

// The markers as the port contract gives them to the checker too.
enum TraceMarker : UINT8 {
  WindowBegin = CONTRACT_TRACE_WINDOW_BEGIN,
  WindowEnd = CONTRACT_TRACE_WINDOW_END,
  ConsolesDisconnected = CONTRACT_TRACE_CONSOLES_DISCONNECTED,
  MachineReset = CONTRACT_TRACE_RESET,  // the checker splits the trace into boots here
};
VOID MarkTrace(TraceMarker Marker);

// The checker matches windows to names in the order they are announced.
VOID BeginWindow(const CHAR8 *Name);
VOID EndWindow();
