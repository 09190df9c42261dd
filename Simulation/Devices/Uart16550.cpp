// SPDX-License-Identifier: MIT
#include "Devices/Uart16550.h"

#include <algorithm>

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
constexpr UINT8 LcrWordLength = 0x03;  // 5 to 8 data bits
constexpr UINT8 LcrTwoStopBits = 0x04;  // 1.5 with 5 data bits
constexpr UINT8 LcrParity = 0x08;
constexpr UINT8 LcrEvenParity = 0x10;
constexpr UINT8 LcrStickParity = 0x20;
constexpr UINT8 FcrFifoEnable = 0x01;
constexpr UINT8 FcrTransmitReset = 0x04;
constexpr UINT8 LsrThre = 0x20;
constexpr UINT8 LsrTemt = 0x40;
constexpr UINT64 ClockRate = 115200;  // baud at divisor 1
constexpr UINT8 IirFifosEnabled = 0xC0;
constexpr UINT8 IirNoInterruptPending = 0x01;
constexpr UINT8 MsrIdle = 0xB0;  // DCD, DSR and CTS asserted

}  // namespace

bool Uart16550::Claims(UINT16 Port) const { return !Absent_ && Port >= Base_ && Port <= Base_ + ScratchOffset; }

Uart16550::Frame Uart16550::FrameOf(UINT8 Lcr) {
  const unsigned DataBits = 5 + (Lcr & LcrWordLength);
  Parity Kind = Parity::None;
  if ((Lcr & LcrParity) != 0) {
    const bool Even = (Lcr & LcrEvenParity) != 0;
    Kind = (Lcr & LcrStickParity) != 0 ? (Even ? Parity::Space : Parity::Mark) : (Even ? Parity::Even : Parity::Odd);
  }
  const unsigned StopHalfBits = (Lcr & LcrTwoStopBits) == 0 ? 2 : DataBits == 5 ? 3 : 4;
  return {DataBits, Kind, StopHalfBits};
}

UINT64 Uart16550::CharacterNs(UINT8 Lcr, UINT16 Divisor) {
  const Frame Shape = FrameOf(Lcr);
  // Half bits keep 1.5 stop bits a whole number. Eight data bits, no parity and one stop bit give
  // 2 * (1 + 8) + 2 = 20, or ten bit times.
  const UINT64 HalfBits = 2 * (1 + Shape.DataBits + (Shape.Kind != Parity::None ? 1 : 0)) + Shape.StopHalfBits;
  return HalfBitsNs(HalfBits, Divisor);
}

UINT64 Uart16550::HalfBitsNs(UINT64 HalfBits, UINT16 Divisor) { return HalfBits * Divisor * 1000000000 / (2 * ClockRate); }

void Uart16550::Run(UINT64 UntilNs) {
  while (!Halted() && !Waiting_.empty()) {
    // A character starts once it is written and the shifter is free. Written at 40 with the
    // shifter free at 100 and 50 per character, it starts at 100 and frees the shifter at 150.
    const UINT64 StartNs = std::max(ShiftFreeNs_, Waiting_.front().WrittenNs);
    if (StartNs > UntilNs) {
      return;
    }
    ShiftFreeNs_ = StartNs + CharacterNs();
    Sent_.push_back({Waiting_.front().Byte, StartNs, Lcr_, Divisor_});
    Waiting_.pop_front();
    // Dated at the start, which can lie well before UntilNs, so the history stays true however
    // late Run is called.
    NoteWaiting(StartNs);
  }
}

void Uart16550::BeforeFormatChange() {
  Run(NowNs());
  // Without a baud clock nothing was shifted; a character waiting starts once there is one.
  if (Halted()) {
    // Otherwise Run would later start the character at its old write time, before the clock
    // existed.
    ShiftFreeNs_ = std::max(ShiftFreeNs_, NowNs());
  }
}

// Follows the same schedule as Run without moving anything: free at 100 with two characters of 50
// waiting gives 200.
UINT64 Uart16550::EmptyAtNs() const {
  UINT64 FreeNs = ShiftFreeNs_;
  for (const Queued &Each : Waiting_) {
    FreeNs = std::max(FreeNs, Each.WrittenNs) + CharacterNs();
  }
  return FreeNs;
}

void Uart16550::SendByte(UINT8 Byte) {
  Transmitted_.push_back(static_cast<char>(Byte));
  // Characters already due leave first, so the checks below see the room there is now.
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
  // Lets the byte pass straight into an idle shifter, which empties the holding side again at the
  // same instant.
  Run(NowNs());
}

UINT8 Uart16550::LineStatus() {
  if (Stuck_) {
    return StuckLsr_;
  }
  if (Pacing_ == Pacing::Elided && Clock_ != nullptr && !Halted()) {
    Clock_->SkipTo(EmptyAtNs());
  }
  Run(NowNs());
  const bool HoldingEmpty = Waiting_.empty();
  const bool ShifterEmpty = ShiftFreeNs_ <= NowNs();
  return static_cast<UINT8>((HoldingEmpty ? LsrThre : 0) | (HoldingEmpty && ShifterEmpty ? LsrTemt : 0));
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
  if (Halted()) {
    // Added to a copy at each call, because a divisor set later can still release these bytes.
    All.NeverSent += static_cast<unsigned>(Waiting_.size());
  }
  return All;
}

UINT64 Uart16550::LineNs() const {
  // Waiting characters count at the current format, sent ones at their own; idle gaps are left
  // out.
  UINT64 Ns = Halted() ? 0 : Waiting_.size() * CharacterNs();
  for (const LineCharacter &Each : Sent_) {
    Ns += CharacterNs(Each.Lcr, Each.Divisor);
  }
  return Ns;
}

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
      return LineStatus();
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
        BeforeFormatChange();
        Divisor_ = static_cast<UINT16>((Divisor_ & 0xFF00) | Byte);
      } else {
        SendByte(Byte);
      }
      break;
    case IerDlm:
      if (Dlab) {
        BeforeFormatChange();
        Divisor_ = static_cast<UINT16>((Divisor_ & 0x00FF) | (Byte << 8));
      } else {
        Ier_ = Byte;
      }
      break;
    case IirFcr:
      Run(NowNs());
      // Switching the FIFOs on or off clears them, as the reset bit does.
      if ((Byte & FcrTransmitReset) != 0 || ((Byte & FcrFifoEnable) != 0) != FifoEnabled_) {
        Lost_.FifoReset += static_cast<unsigned>(Waiting_.size());
        Waiting_.clear();
        NoteWaiting(NowNs());
      }
      FifoEnabled_ = (Byte & FcrFifoEnable) != 0;
      LastFcr_ = Byte;
      break;
    case LcrOffset:
      BeforeFormatChange();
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
