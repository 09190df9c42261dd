#include "Devices/Uart16550.h"

namespace Sim {

namespace {

enum Offset : UINT16 {
  RbrThrDll = 0,
  IerDlm = 1,
  IirFcr = 2,
  LcrOffset = 3,
  McrOffset = 4,
  LsrOffset = 5,
  MsrOffset = 6,
  ScratchOffset = 7,
};

constexpr UINT8 LcrDlab = 0x80;
constexpr UINT8 FcrFifoEnable = 0x01;
constexpr UINT8 IirFifosEnabled = 0xC0;
constexpr UINT8 IirNoInterruptPending = 0x01;
constexpr UINT8 MsrIdle = 0xB0;  // DCD, DSR and CTS asserted

}  // namespace

bool Uart16550::Claims(UINT16 Port) const { return Port >= Base_ && Port <= Base_ + ScratchOffset; }

UINT32 Uart16550::Read(UINT16 Port, UINT8) {
  const bool Dlab = (Lcr_ & LcrDlab) != 0;
  switch (Port - Base_) {
    case RbrThrDll:
      return Dlab ? static_cast<UINT8>(Divisor_ & 0xFF) : 0x00;  // nothing is ever received
    case IerDlm:
      return Dlab ? static_cast<UINT8>(Divisor_ >> 8) : Ier_;
    case IirFcr:
      return (FifoEnabled_ ? IirFifosEnabled : 0x00) | IirNoInterruptPending;
    case LcrOffset:
      return Lcr_;
    case McrOffset:
      return Mcr_;
    case LsrOffset:
      ++LsrReads_;
      if (BusyPolls_ > 0) {
        --BusyPolls_;
        return BusyValue_;
      }
      return LsrReady;
    case MsrOffset:
      return MsrIdle;
    default:
      return Scratch_;
  }
}

void Uart16550::Write(UINT16 Port, UINT8, UINT32 Value) {
  const UINT8 Byte = static_cast<UINT8>(Value);
  const bool Dlab = (Lcr_ & LcrDlab) != 0;
  switch (Port - Base_) {
    case RbrThrDll:
      if (Dlab) {
        Divisor_ = static_cast<UINT16>((Divisor_ & 0xFF00) | Byte);
      } else {
        Transmitted_.push_back(static_cast<char>(Byte));
      }
      break;
    case IerDlm:
      if (Dlab) {
        Divisor_ = static_cast<UINT16>((Divisor_ & 0x00FF) | (Byte << 8));
      } else {
        Ier_ = Byte;
      }
      break;
    case IirFcr:
      FifoEnabled_ = (Byte & FcrFifoEnable) != 0;
      LastFcr_ = Byte;
      break;
    case LcrOffset:
      Lcr_ = Byte;
      break;
    case McrOffset:
      Mcr_ = Byte;
      break;
    case ScratchOffset:
      Scratch_ = Byte;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
}

}  // namespace Sim
