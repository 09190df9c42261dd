// SPDX-License-Identifier: MIT
#include "PortAccess.h"

#include <Library/IoLib.h>

#include "ReportChannel.h"

namespace {

// Moves single bytes between the applications and the CMOS, UART and trace-marker ports. CMOS is
// reached through an index port and a data port, so each access selects its index first. On a UART
// the divisor latch shares port offsets with other registers, and LCR's DLAB bit decides which is
// seen, so the order of LCR writes matters throughout.
constexpr UINT16 CmosIndexPort = CONTRACT_CMOS_INDEX;
constexpr UINT16 CmosDataPort = CONTRACT_CMOS_DATA;
constexpr UINT16 MarkerPort = CONTRACT_TRACE_MARKER_PORT;
constexpr UINT8 CmosSerialSettings = CONTRACT_CMOS_SERIAL_SETTINGS;
constexpr UINT8 CmosErrorLevel = CONTRACT_CMOS_ERROR_LEVEL;

// Offsets from a UART's base port. A 16550 decodes Thr and Dll at one offset and Ier and Dlm at
// another, told apart by DLAB; Iir and Fcr share one too, read and written respectively.
enum UartRegister : UINT8 {
  Thr = CONTRACT_UART_THR,
  Dll = CONTRACT_UART_DLL,
  Ier = CONTRACT_UART_IER,
  Dlm = CONTRACT_UART_DLM,
  Iir = CONTRACT_UART_IIR,
  Fcr = CONTRACT_UART_FCR,
  Lcr = CONTRACT_UART_LCR,
  Mcr = CONTRACT_UART_MCR,
};
constexpr UINT8 LcrDlab = CONTRACT_DLAB;

UINT8 Read(UINTN Base, UartRegister Register) { return IoRead8(Base + Register); }
VOID Write(UINTN Base, UartRegister Register, UINT8 Value) { IoWrite8(Base + Register, Value); }

}  // namespace

VOID CmosWrite(UINT8 Index, UINT8 Value) {
  IoWrite8(CmosIndexPort, Index);
  IoWrite8(CmosDataPort, Value);
}

UINT8 CmosRead(UINT8 Index) {
  IoWrite8(CmosIndexPort, Index);
  return IoRead8(CmosDataPort);
}

VOID PresetCmos(UINT8 SerialSettings, const UINT8 (&ErrorLevel)[4]) {
  CmosWrite(CmosSerialSettings, SerialSettings);
  for (UINT8 Index = 0; Index < 4; ++Index) {
    // Consecutive indexes, lowest byte first: {0x42, 0x00, 0x00, 0x80} stores the level
    // 0x80000042.
    CmosWrite(UINT8(CmosErrorLevel + Index), ErrorLevel[Index]);
  }
}

UartRegisters ReadUart(UINTN Base) {
  UartRegisters Registers = {};
  Registers.Lcr = Read(Base, Lcr);
  Write(Base, Lcr, UINT8(Registers.Lcr | LcrDlab));
  const UINT8 Low = Read(Base, Dll);
  const UINT8 High = Read(Base, Dlm);
  // DLAB must be off again before Ier is read, or that offset would still return Dlm.
  Write(Base, Lcr, Registers.Lcr);
  Registers.Divisor = UINT16((High << 8) | Low);
  Registers.Ier = Read(Base, Ier);
  Registers.Mcr = Read(Base, Mcr);
  Registers.Iir = Read(Base, Iir);
  return Registers;
}

VOID PresetUart(UINTN Base, UINT8 LineControl, UINT16 Divisor, UINT8 FifoControl, UINT8 ModemControl) {
  Write(Base, Lcr, LcrDlab);
  Write(Base, Dll, UINT8(Divisor & 0xFF));
  Write(Base, Dlm, UINT8(Divisor >> 8));
  // With DLAB still set, the Ier write below would overwrite Dlm.
  Write(Base, Lcr, UINT8(LineControl & ~LcrDlab));
  Write(Base, Ier, 0x00);
  Write(Base, Fcr, FifoControl);
  Write(Base, Mcr, ModemControl);
  // Only now may LCR take the caller's value whole, DLAB included.
  Write(Base, Lcr, LineControl);
}

VOID MarkTrace(TraceMarker Marker) { IoWrite8(MarkerPort, Marker); }

VOID BeginWindow(const CHAR8 *Name) {
  // Announced before the marker, so the report's own port writes stay outside the window.
  Report("window %a", Name);
  MarkTrace(WindowBegin);
}

VOID EndWindow() { MarkTrace(WindowEnd); }
