// SPDX-License-Identifier: MIT
// One console on two 16550 UARTs: both programmed alike, every byte sent on both, the primary
// port first.
#include <BoardConstants.h>
#include <BuildSettings.h>
#include <Library/CmosLib.h>
#include <Library/IoLib.h>
#include <Library/PlatformHookLib.h>
#include <Library/SerialPortLib.h>

#include "Uart16550.h"

using namespace Uart16550;

namespace DualSerialPort {

// The configured base is the primary port's; the FIFO check reads it too.
constexpr UINTN PrimaryBase = BuildSettings::SerialRegisterBase;
constexpr UINTN SecondaryBase = BuildSettings::SerialSecondaryRegisterBase;
static_assert(SecondaryBase != 0 && SecondaryBase <= 0xFFF8 && PrimaryBase <= 0xFFF8, "UART bases are I/O ports");
constexpr UINT8 PciDeviceListEnd = 0xFF;

// Bits 2 and 1 of this CMOS byte select the baud rate; the table holds each rate's divisor.
using Board::CmosBaudMask;
using Board::CmosSerialSettings;
constexpr UINT32 ClockRate = Board::UartClockRate;
constexpr UINT8 BaudDivisors[] = {ClockRate / 115200, ClockRate / 57600, ClockRate / 19200, ClockRate / 9600};

constexpr UINT8 LineControl = BuildSettings::SerialLineControl & LcrFormatMask;
constexpr UINT8 FifoControl = BuildSettings::SerialFifoControl & FcrWritableMask;

constexpr UINTN BurstSize() {
  if ((BuildSettings::SerialFifoControl & FcrFifoEnable) == 0) {
    return 1;
  }
  if ((BuildSettings::SerialFifoControl & FcrExtendedFifo) == 0) {
    return FifoDepth;
  }
  return BuildSettings::SerialExtendedTxFifoSize;
}

static UINTN SerialPortBase() {
  static_assert(BuildSettings::SerialPciDeviceInfo[0] == PciDeviceListEnd,
                "a PCI serial console needs the PCI search, which this build does not carry");
  return BuildSettings::SerialRegisterBase;
}

static UINT8 ReadRegister(UINTN Base, Register Index) {
  return IoRead8(Base + UINTN(Index) * BuildSettings::SerialRegisterStride);
}

static void WriteRegister(UINTN Base, Register Index, UINT8 Value) {
  IoWrite8(Base + UINTN(Index) * BuildSettings::SerialRegisterStride, Value);
}

// A working transmitter drains a full FIFO, 16 characters of 10 bits, in 160 / baud seconds:
// 1.39 ms at 115200 (divisor 1), 16.7 ms at 9600 (divisor 12). A wait allows fifty times that,
// counted in LSR reads at about 1 us a read on the LPC bus: 69,444 reads a unit of divisor, 69 ms
// at 115200. It is capped at the bound of 9600, the slowest rate CMOS selects (833,333 reads,
// 0.83 s), which is also the bound for a divisor of 0 (no rate) and for a rate not yet known.
constexpr UINT32 BitsPerCharacter = 10;
constexpr UINT32 WaitMargin = Board::UartWaitMargin;
using Board::LsrReadsPerSecond;
constexpr UINT64 WaitReadsAtOneBaud = UINT64(FifoDepth) * BitsPerCharacter * WaitMargin * LsrReadsPerSecond;
constexpr UINT32 SlowestBaud = 9600;
constexpr UINT32 WaitReadsPerDivisor = UINT32(WaitReadsAtOneBaud / ClockRate);
constexpr UINT32 WaitBoundReads = UINT32(WaitReadsAtOneBaud / SlowestBaud);
constexpr UINT32 LargestRatedDivisor = WaitBoundReads / WaitReadsPerDivisor;
static_assert(WaitReadsPerDivisor == 69444);
static_assert(WaitBoundReads == 833333);
static_assert(LargestRatedDivisor == ClockRate / SlowestBaud && LargestRatedDivisor == 12);

static UINT32 WaitBound(UINT16 Divisor) {
  // Divisor 0 wraps past the largest rated one.
  return UINT16(Divisor - 1) < LargestRatedDivisor ? WaitReadsPerDivisor * Divisor : WaitBoundReads;
}

// The divisor the port being waited for runs at, as far as the console knows: 0 before start-up;
// during it, the one the port being programmed was left at; then the one both ports were given.
static constinit UINT16 gLineDivisor = 0;

// Ports whose transmitter did not drain within the bound, the primary first. They are not waited
// for again this boot, so a dead port neither hangs the boot nor holds back the other; their bytes
// are still written, in case they come back.
static constinit bool gStuckPorts[2] = {};

static void WaitForLineStatus(UINTN Base, UINT8 Bits) {
  bool &Stuck = gStuckPorts[Base == PrimaryBase ? 0 : 1];
  if (Stuck) {
    return;
  }
  const UINT32 Bound = WaitBound(gLineDivisor);
  for (UINT32 Reads = 0; Reads < Bound; ++Reads) {
    if ((ReadRegister(Base, Lsr) & Bits) == Bits) {
      return;
    }
  }
  Stuck = true;
}

static void InitializePort(UINTN Base, UINT16 Divisor) {
  const bool FormatMatches = (ReadRegister(Base, Lcr) & LcrFormatMask) == LineControl;

  WriteRegister(Base, Lcr, UINT8(ReadRegister(Base, Lcr) | LcrDlab));
  const UINT8 DivisorHigh = ReadRegister(Base, Dlm);
  const UINT8 DivisorLow = ReadRegister(Base, Dll);
  const UINT16 CurrentDivisor = UINT16((DivisorHigh << 8) | DivisorLow);
  WriteRegister(Base, Lcr, UINT8(ReadRegister(Base, Lcr) & ~LcrDlab));

  // Until it is programmed, the port drains at the rate it was left at.
  gLineDivisor = CurrentDivisor;
  if (FormatMatches && CurrentDivisor == Divisor) {
    return;
  }

  WaitForLineStatus(Base, LsrThre | LsrTemt);
  WriteRegister(Base, Lcr, LcrDlab);
  WriteRegister(Base, Dlm, UINT8(Divisor >> 8));
  WriteRegister(Base, Dll, UINT8(Divisor & 0xFF));
  WriteRegister(Base, Lcr, LineControl);
  WriteRegister(Base, Fcr, 0x00);
  WriteRegister(Base, Fcr, FifoControl);
  WriteRegister(Base, Ier, 0x00);  // polled operation
  WriteRegister(Base, Mcr, 0x00);
}

}  // namespace DualSerialPort
using namespace DualSerialPort;

RETURN_STATUS SerialPortInitialize(VOID) {
  const RETURN_STATUS Status = PlatformHookSerialPortInitialize();
  if (RETURN_ERROR(Status)) {
    return Status;
  }
  if (SerialPortBase() == 0) {
    return RETURN_DEVICE_ERROR;
  }

  const UINT8 Settings = CmosRead8(CmosSerialSettings);
  const UINT16 Divisor = BaudDivisors[(Settings & CmosBaudMask) >> 1];

  InitializePort(PrimaryBase, Divisor);
  InitializePort(SecondaryBase, Divisor);
  gLineDivisor = Divisor;
  return RETURN_SUCCESS;
}

UINTN SerialPortWrite(const UINT8 *Buffer, UINTN NumberOfBytes) {
  if (Buffer == nullptr) {
    return 0;
  }
  if (SerialPortBase() == 0) {
    return 0;
  }

  if (NumberOfBytes == 0) {
    WaitForLineStatus(PrimaryBase, LsrThre | LsrTemt);
    WaitForLineStatus(SecondaryBase, LsrThre | LsrTemt);
    return 0;
  }

  UINTN Result = NumberOfBytes;
  do {
    // Without FIFOs on the configured port the burst would overrun it: stop.
    if ((ReadRegister(SerialPortBase(), Iir) & IirFifoMask) == 0) {
      Result = 0;
      break;
    }
    // The slower port sets the pace: a burst starts only when both have drained.
    WaitForLineStatus(PrimaryBase, LsrTemt);
    WaitForLineStatus(SecondaryBase, LsrTemt);
    for (UINTN Sent = 0; Sent < BurstSize() && NumberOfBytes != 0; ++Sent, --NumberOfBytes) {
      WriteRegister(PrimaryBase, Thr, *Buffer);
      WriteRegister(SecondaryBase, Thr, *Buffer);
      ++Buffer;
    }
  } while (NumberOfBytes != 0);
  return Result;
}

RETURN_STATUS DebugOutputInitialize(VOID) { return SerialPortInitialize(); }
