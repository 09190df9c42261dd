// A 16550 UART: divisor latch behind DLAB, LCR, FCR and its effect on IIR, IER, MCR, an LSR
// that can be held busy for a number of polls, and the bytes sent through THR.
#pragma once

#include "PortBus.h"

#include <string>

namespace Sim {

class Uart16550 : public Device {
 public:
  explicit Uart16550(UINT16 Base) : Base_(Base) {}

  UINT16 Base() const { return Base_; }

  // State as earlier firmware left it.
  void SetLcr(UINT8 Value) { Lcr_ = Value; }
  void SetDivisor(UINT16 Value) { Divisor_ = Value; }
  void SetFifoEnabled(bool Enabled) { FifoEnabled_ = Enabled; }
  void SetIer(UINT8 Value) { Ier_ = Value; }
  void SetMcr(UINT8 Value) { Mcr_ = Value; }
  // The next Polls reads of LSR return BusyValue (transmitter not empty), then it is ready.
  void HoldBusy(unsigned Polls, UINT8 BusyValue = 0x00) {
    BusyPolls_ = Polls;
    BusyValue_ = BusyValue;
  }

  UINT8 Lcr() const { return Lcr_; }
  UINT16 Divisor() const { return Divisor_; }
  bool FifoEnabled() const { return FifoEnabled_; }
  UINT8 Ier() const { return Ier_; }
  UINT8 Mcr() const { return Mcr_; }
  UINT8 LastFcr() const { return LastFcr_; }
  unsigned LsrReads() const { return LsrReads_; }
  const std::string &Transmitted() const { return Transmitted_; }
  void ClearTransmitted() { Transmitted_.clear(); }

  bool Claims(UINT16 Port) const override;
  UINT32 Read(UINT16 Port, UINT8 Width) override;
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override;

  static constexpr UINT8 LsrReady = 0x60;  // THRE and TEMT

 private:
  UINT16 Base_;
  UINT8 Lcr_ = 0x03;
  UINT16 Divisor_ = 1;
  bool FifoEnabled_ = true;
  UINT8 Ier_ = 0;
  UINT8 Mcr_ = 0;
  UINT8 Scratch_ = 0;
  UINT8 LastFcr_ = 0;
  unsigned BusyPolls_ = 0;
  UINT8 BusyValue_ = 0;
  unsigned LsrReads_ = 0;
  std::string Transmitted_;
};

}  // namespace Sim
