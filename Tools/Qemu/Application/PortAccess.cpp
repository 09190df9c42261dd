// SPDX-License-Identifier: MIT
#include "PortAccess.h"

#include <Library/IoLib.h>

#include "ReportChannel.h"

namespace {

constexpr UINT16 CmosIndexPort = 0x70;
constexpr UINT16 CmosDataPort = 0x71;
constexpr UINT16 MarkerPort = 0x80;
constexpr UINT8 CmosSerialSettings = 0x6F;
constexpr UINT8 CmosErrorLevel = 0x7A;

enum UartRegister : UINT8 { Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Fcr = 2, Lcr = 3, Mcr = 4 };
constexpr UINT8 LcrDlab = 0x80;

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
    CmosWrite(UINT8(CmosErrorLevel + Index), ErrorLevel[Index]);
  }
}

UartRegisters ReadUart(UINTN Base) {
  UartRegisters Registers = {};
  Registers.Lcr = Read(Base, Lcr);
  Write(Base, Lcr, UINT8(Registers.Lcr | LcrDlab));
  const UINT8 Low = Read(Base, Dll);
  const UINT8 High = Read(Base, Dlm);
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
  Write(Base, Lcr, UINT8(LineControl & ~LcrDlab));
  Write(Base, Ier, 0x00);
  Write(Base, Fcr, FifoControl);
  Write(Base, Mcr, ModemControl);
  Write(Base, Lcr, LineControl);
}

VOID MarkTrace(TraceMarker Marker) { IoWrite8(MarkerPort, Marker); }

VOID BeginWindow(const CHAR8 *Name) {
  Report("window %a", Name);
  MarkTrace(WindowBegin);
}

VOID EndWindow() { MarkTrace(WindowEnd); }
