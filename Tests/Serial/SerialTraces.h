// SPDX-License-Identifier: MIT
// Expected port sequences of the serial routing and the dual console, in the hardware's terms.
#pragma once

#include "PortBus.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace SerialTraces {

using Sim::In8;
using Sim::Out8;
using Sim::Trace;

inline constexpr UINT16 SioIndex = 0x4E;
inline constexpr UINT16 SioData = 0x4F;

inline constexpr UINT16 CmosIndex = 0x70;
inline constexpr UINT16 CmosData = 0x71;

inline constexpr UINT16 Primary = 0x3F8;
inline constexpr UINT16 Secondary = 0x2F8;

// 16550 register offsets; THR/DLL and IER/DLM share an offset, told apart by DLAB.
enum class Uart : UINT16 { Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Fcr = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6 };

constexpr UINT16 operator+(UINT16 Base, Uart Register) { return static_cast<UINT16>(Base + static_cast<UINT16>(Register)); }

inline constexpr UINT8 Dlab = 0x80;
inline constexpr UINT8 LsrReady = 0x60;  // THRE and TEMT

inline Trace Join(std::initializer_list<Trace> Parts) {
  Trace All;
  for (const Trace &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// Device 3 (COM1) and then device 2 (COM2): select, then read the activate register.
inline Trace SuperIoProbe(UINT8 Device3Activate, UINT8 Device2Activate) {
  return {
      Out8(SioIndex, 0x07), Out8(SioData, 0x03), Out8(SioIndex, 0x30), In8(SioData, Device3Activate),
      Out8(SioIndex, 0x07), Out8(SioData, 0x02), Out8(SioIndex, 0x30), In8(SioData, Device2Activate),
  };
}

inline Trace SuperIoRouting() {
  return {
      Out8(SioIndex, 0x07), Out8(SioData, 0x03),  // select logical device 3
      Out8(SioIndex, 0x60), Out8(SioData, 0x03),  // I/O base 0x3F8
      Out8(SioIndex, 0x61), Out8(SioData, 0xF8),
      Out8(SioIndex, 0x70), Out8(SioData, 0x04),  // interrupt line 4
      Out8(SioIndex, 0x30), Out8(SioData, 0x01),  // activate
      Out8(SioIndex, 0x07), Out8(SioData, 0x02),  // select logical device 2
      Out8(SioIndex, 0x60), Out8(SioData, 0x02),  // I/O base 0x2F8
      Out8(SioIndex, 0x61), Out8(SioData, 0xF8),
      Out8(SioIndex, 0x70), Out8(SioData, 0x03),  // interrupt line 3
      Out8(SioIndex, 0x30), Out8(SioData, 0x01),  // activate
  };
}

inline Trace CmosRead(UINT8 Index, UINT8 Value) { return {Out8(CmosIndex, Index), In8(CmosData, Value)}; }

// What every port gets: its line settings and divisor are read, setting and clearing DLAB.
inline Trace ProbePort(UINT16 Base, UINT8 Lcr, UINT16 Divisor) {
  const UINT8 LcrWithDlab = static_cast<UINT8>(Lcr | Dlab);
  return {
      In8(Base + Uart::Lcr, Lcr),
      In8(Base + Uart::Lcr, Lcr),
      Out8(Base + Uart::Lcr, LcrWithDlab),
      In8(Base + Uart::Dlm, static_cast<UINT8>(Divisor >> 8)),
      In8(Base + Uart::Dll, static_cast<UINT8>(Divisor & 0xFF)),
      In8(Base + Uart::Lcr, LcrWithDlab),
      Out8(Base + Uart::Lcr, static_cast<UINT8>(LcrWithDlab & ~Dlab)),
  };
}

// LSR read until both THRE and TEMT are set; BusyReads are the values seen before that.
inline Trace WaitLineIdle(UINT16 Base, std::vector<UINT8> BusyReads = {}) {
  Trace Reads;
  for (const UINT8 Value : BusyReads) {
    Reads.push_back(In8(Base + Uart::Lsr, Value));
  }
  Reads.push_back(In8(Base + Uart::Lsr, LsrReady));
  return Reads;
}

// A port that does not already run with the selected settings: 8N1, FIFOs on, polled, no modem control.
inline Trace ProgramPort(UINT16 Base, UINT16 Divisor, std::vector<UINT8> BusyReads = {}) {
  return Join({
      WaitLineIdle(Base, std::move(BusyReads)),
      {
          Out8(Base + Uart::Lcr, 0x80),
          Out8(Base + Uart::Dlm, static_cast<UINT8>(Divisor >> 8)),
          Out8(Base + Uart::Dll, static_cast<UINT8>(Divisor & 0xFF)),
          Out8(Base + Uart::Lcr, 0x03),
          Out8(Base + Uart::Fcr, 0x00),
          Out8(Base + Uart::Fcr, 0x01),
          Out8(Base + Uart::Ier, 0x00),
          Out8(Base + Uart::Mcr, 0x00),
      },
  });
}

// Each byte to the primary port's THR, then to the secondary's, with no status read in between.
inline Trace ByteWrites(const std::string &Bytes) {
  Trace Accesses;
  for (const char Byte : Bytes) {
    Accesses.push_back(Out8(Primary + Uart::Thr, static_cast<UINT8>(Byte)));
    Accesses.push_back(Out8(Secondary + Uart::Thr, static_cast<UINT8>(Byte)));
  }
  return Accesses;
}

// One burst: the FIFO check at the primary port, both transmitters empty, then the bytes.
inline Trace Burst(const std::string &Bytes) {
  return Join({{In8(Primary + Uart::Iir), In8(Primary + Uart::Lsr), In8(Secondary + Uart::Lsr)}, ByteWrites(Bytes)});
}

// The bytes in bursts of the 16-byte transmit FIFO.
inline Trace Bursts(const std::string &Bytes) {
  Trace Accesses;
  for (size_t First = 0; First < Bytes.size(); First += 16) {
    const Trace Next = Burst(Bytes.substr(First, 16));
    Accesses.insert(Accesses.end(), Next.begin(), Next.end());
  }
  return Accesses;
}

}  // namespace SerialTraces
