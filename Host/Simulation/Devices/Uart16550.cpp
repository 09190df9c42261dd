// SPDX-License-Identifier: MIT
#include "Devices/Uart16550.h"

#include <algorithm>

namespace Sim {

// The registers and bits as the port contract names them (PortContract.h).
using Contract::Uart;

// Simulates the transmitter lazily: no event fires when a character ends. Register accesses call
// Run, which works out from the clock what has gone out since the last one and moves it from
// Waiting_ to Sent_ with its exact start time. Whatever changes the format, the divisor or the
// FIFO first brings the transmitter up to now, so earlier characters keep the settings they were
// due under. The line and loss reports are derived from those two queues.
std::optional<UINT16> Uart16550::DecodedBase() const {
  if (Absent_) {
    return std::nullopt;
  }
  return Chip_ != nullptr ? Chip_->DecodedBase(LogicalDevice_) : Base_;
}

bool Uart16550::Claims(UINT16 Port) const {
  const std::optional<UINT16> Decoded = DecodedBase();
  return Decoded && Port >= *Decoded && Port <= *Decoded + Uart::Scr;
}

Uart16550::Frame Uart16550::FrameOf(UINT8 Lcr) {
  const unsigned DataBits = 5 + (Lcr & Contract::LcrWordLength);
  Parity Kind = Parity::None;
  if ((Lcr & Contract::LcrParityEnable) != 0) {
    const bool Even = (Lcr & Contract::LcrEvenParity) != 0;
    const bool Stick = (Lcr & Contract::LcrStickParity) != 0;
    Kind = Stick ? (Even ? Parity::Space : Parity::Mark) : (Even ? Parity::Even : Parity::Odd);
  }
  // Counted in half bits so that 1.5 stop bits stay whole: 2 is one stop bit, 3 is one and a half,
  // 4 is two.
  const unsigned StopHalfBits = (Lcr & Contract::LcrTwoStopBits) == 0 ? 2 : DataBits == 5 ? 3 : 4;
  return {DataBits, Kind, StopHalfBits};
}

UINT64 Uart16550::CharacterNs(UINT8 Lcr, UINT16 Divisor) {
  const Frame Shape = FrameOf(Lcr);
  // Eight data bits, no parity and one stop bit give 2 * (1 + 8) + 2 = 20 half bits.
  const UINT64 HalfBits = 2 * (1 + Shape.DataBits + (Shape.Kind != Parity::None ? 1 : 0)) + Shape.StopHalfBits;
  return HalfBitsNs(HalfBits, Divisor);
}

UINT64 Uart16550::HalfBitsNs(UINT64 HalfBits, UINT16 Divisor) {
  // Multiplying before the one division keeps the rounding below a nanosecond. The longest frame,
  // 24 half bits, at divisor 65535 stays near 1.6e15, well inside 64 bits.
  return HalfBits * Divisor * 1000000000 / (2 * Contract::UartClockBaud);
}

void Uart16550::Run(UINT64 UntilNs) {
  while (!Halted() && !Waiting_.empty()) {
    // A character starts when the shifter is free and the byte has been written, however late Run
    // is called. With two bytes written at 100 and a character time of 50, the starts are 100 and
    // 150, and Run(120) moves only the first.
    const UINT64 StartNs = std::max(ShiftFreeNs_, Waiting_.front().WrittenNs);
    if (StartNs > UntilNs) {
      return;
    }
    ShiftFreeNs_ = StartNs + CharacterNs();
    Sent_.push_back({Waiting_.front().Byte, StartNs, Lcr_, Divisor_});
    Waiting_.pop_front();
    NoteWaiting(StartNs);
  }
}

void Uart16550::BeforeFormatChange() {
  Run(NowNs());
  // Without a baud clock nothing was shifted; a character waiting starts once there is one.
  if (Halted()) {
    // Otherwise a character held without a baud clock would get a start time in the past once a
    // divisor is set.
    ShiftFreeNs_ = std::max(ShiftFreeNs_, NowNs());
  }
}

// Follows the same timing rule as Run but changes nothing, so LineStatus can ask how far to skip
// the clock.
UINT64 Uart16550::EmptyAtNs() const {
  UINT64 FreeNs = ShiftFreeNs_;
  for (const Queued &Each : Waiting_) {
    FreeNs = std::max(FreeNs, Each.WrittenNs) + CharacterNs();
  }
  return FreeNs;
}

void Uart16550::SendByte(UINT8 Byte) {
  Transmitted_.push_back(static_cast<char>(Byte));
  // Characters already due leave first, which frees their places before the fullness checks and
  // keeps WaitingHistory_ in time order.
  Run(NowNs());
  if (FifoEnabled_ && Waiting_.size() == FifoDepth) {
    ++Lost_.FullFifo;
    return;
  }
  if (!FifoEnabled_ && !Waiting_.empty()) {
    ++Lost_.Overwritten;
    Waiting_.pop_back();
  }
  Waiting_.push_back({Byte, NowNs()});
  NoteWaiting(NowNs());
  // An idle shifter takes the new byte at once, so the holding register is free again at the same
  // instant.
  Run(NowNs());
}

UINT8 Uart16550::LineStatus() {
  if (Stuck_) {
    return StuckLsr_;
  }
  // A halted transmitter is left out because it would not drain however far the clock ran; with
  // bytes waiting, its status stays busy.
  if (Pacing_ == Pacing::Elided && Clock_ != nullptr && !Halted()) {
    Clock_->SkipTo(EmptyAtNs());
  }
  Run(NowNs());
  const bool HoldingEmpty = Waiting_.empty();
  const bool ShifterEmpty = ShiftFreeNs_ <= NowNs();
  return static_cast<UINT8>((HoldingEmpty ? Contract::Thre : 0) | (HoldingEmpty && ShifterEmpty ? Contract::Temt : 0));
}

std::string Uart16550::OnTheLine() const {
  std::string Line;
  for (const LineCharacter &Each : Sent_) {
    Line.push_back(static_cast<char>(Each.Byte));
  }
  if (!Halted()) {
    for (const Queued &Each : Waiting_) {
      Line.push_back(static_cast<char>(Each.Byte));
    }
  }
  return Line;
}

Uart16550::Losses Uart16550::Lost() const {
  Losses All = Lost_;
  // Added to a copy, not to Lost_: if a divisor is set later, the waiting bytes can still go out
  // and no longer count as lost.
  if (Halted()) {
    All.NeverSent += static_cast<unsigned>(Waiting_.size());
  }
  return All;
}

UINT64 Uart16550::LineNs() const {
  UINT64 Ns = Halted() ? 0 : Waiting_.size() * CharacterNs();
  for (const LineCharacter &Each : Sent_) {
    Ns += CharacterNs(Each.Lcr, Each.Divisor);
  }
  return Ns;
}

UINT32 Uart16550::Read(UINT16 Port, UINT8) {
  const bool Dlab = (Lcr_ & Contract::Dlab) != 0;
  switch (static_cast<Uart>(Port - DecodedBase().value_or(Base_))) {
    case Uart::Rbr:  // DLL with DLAB set
      return Dlab ? static_cast<UINT8>(Divisor_ & 0xFF) : 0x00;  // nothing is ever received
    case Uart::Ier:  // DLM with DLAB set
      return Dlab ? static_cast<UINT8>(Divisor_ >> 8) : Ier_;
    case Uart::Iir:
      return (FifoEnabled_ ? Contract::IirFifoMask : 0x00) | Contract::IirNoInterrupt;
    case Uart::Lcr:
      return Lcr_;
    case Uart::Mcr:
      return Mcr_;
    case Uart::Lsr:
      ++LsrReads_;
      // Held polls return before LineStatus, so they neither skip the clock nor advance the
      // transmitter, and they take precedence over a stuck status.
      if (BusyPolls_ > 0) {
        --BusyPolls_;
        return BusyValue_;
      }
      return LineStatus();
    case Uart::Msr:
      return Contract::MsrIdle;
    default:
      return Scratch_;
  }
}

void Uart16550::Write(UINT16 Port, UINT8, UINT32 Value) {
  const UINT8 Byte = static_cast<UINT8>(Value);
  const bool Dlab = (Lcr_ & Contract::Dlab) != 0;
  switch (static_cast<Uart>(Port - DecodedBase().value_or(Base_))) {
    case Uart::Thr:  // DLL with DLAB set
      if (Dlab) {
        // Each half of the divisor takes effect on its own, so a value between the two writes is
        // in force for a while; if that value is 0, the transmitter halts until the other half is
        // written.
        BeforeFormatChange();
        Divisor_ = static_cast<UINT16>((Divisor_ & 0xFF00) | Byte);
      } else {
        SendByte(Byte);
      }
      break;
    case Uart::Ier:  // DLM with DLAB set
      if (Dlab) {
        BeforeFormatChange();
        Divisor_ = static_cast<UINT16>((Divisor_ & 0x00FF) | (Byte << 8));
      } else {
        Ier_ = Byte;
      }
      break;
    case Uart::Fcr:
      // What was due by now has left the FIFO before the reset, so only bytes still waiting are
      // counted as lost; a character already in the shifter still goes out.
      Run(NowNs());
      // Switching the FIFOs on or off clears them, as the reset bit does.
      if ((Byte & Contract::FcrTransmitReset) != 0 || ((Byte & Contract::FcrFifoEnable) != 0) != FifoEnabled_) {
        Lost_.FifoReset += static_cast<unsigned>(Waiting_.size());
        Waiting_.clear();
        NoteWaiting(NowNs());
      }
      FifoEnabled_ = (Byte & Contract::FcrFifoEnable) != 0;
      LastFcr_ = Byte;
      break;
    case Uart::Lcr:
      BeforeFormatChange();
      Lcr_ = Byte;
      break;
    case Uart::Mcr:
      Mcr_ = Byte;
      break;
    case Uart::Scr:
      Scratch_ = Byte;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
}

}  // namespace Sim
