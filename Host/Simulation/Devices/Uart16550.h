// SPDX-License-Identifier: MIT
// A 16550 UART: divisor latch behind DLAB, LCR, FCR and its effect on IIR, IER, MCR, and a
// transmitter as on the chip: the holding register, or a 16-byte FIFO when FIFOs are on, feeding
// a shift register that sends one character per character time of the programmed divisor and
// line format. LSR follows the transmitter in simulated time. A byte written to a full FIFO is
// dropped; with FIFOs off, a byte written while the holding register is still full overwrites it.
// Each character sent keeps its start time and format, so the line can be shown bit by bit.
// A UART behind a Super I/O answers only where and while the chip routes its logical device; one
// the chipset decodes (or a part on its own) answers at its base.
#pragma once

#include "Devices/SuperIo.h"
#include "PortBus.h"
#include "PortContract.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

class Uart16550 : public Device {
 public:
  explicit Uart16550(UINT16 Base) : Base_(Base) {}

  // Where the board has the part: its fixed base, or the one a Super I/O starts out routing it to.
  UINT16 Base() const { return Base_; }
  void UseClock(SimClock &Clock) { Clock_ = &Clock; }

  // Decoded through the Super I/O's logical device: at the base its registers hold, while it is
  // activated.
  void DecodeThrough(const SuperIo &Chip, UINT8 LogicalDevice) {
    Chip_ = &Chip;
    LogicalDevice_ = LogicalDevice;
  }
  // Decoded by the chipset at Base(), whatever any Super I/O holds.
  void DecodeByChipset() { Chip_ = nullptr; }
  const SuperIo *DecodedThrough() const { return Chip_; }
  UINT8 LogicalDevice() const { return LogicalDevice_; }
  // Where its registers answer now; none while nothing decodes them.
  std::optional<UINT16> DecodedBase() const;

  // How a poll of LSR meets a transmitter still sending.
  enum class Pacing {
    // Time runs on until the transmitter is empty, so the poll finds it ready: the port is as
    // fast as the driver needs, while bytes written back to back are still lost as on the chip.
    Elided,
    // Only the port accesses take time: LSR reads busy until the characters are out.
    Polled,
  };
  void SetPacing(Pacing Value) { Pacing_ = Value; }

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
  // A transmitter that never runs: LSR reads Value for ever and nothing leaves the port.
  void SetStuck(UINT8 Value = 0x00) {
    Stuck_ = true;
    StuckLsr_ = Value;
  }
  // Nothing decodes the port's addresses: reads float to all ones, writes go nowhere.
  void SetAbsent() { Absent_ = true; }

  UINT8 Lcr() const { return Lcr_; }
  UINT16 Divisor() const { return Divisor_; }
  bool FifoEnabled() const { return FifoEnabled_; }
  UINT8 Ier() const { return Ier_; }
  UINT8 Mcr() const { return Mcr_; }
  UINT8 LastFcr() const { return LastFcr_; }
  bool Stuck() const { return Stuck_; }
  bool Absent() const { return Absent_; }
  unsigned LsrReads() const { return LsrReads_; }
  // Every byte written to THR, in order, whatever became of it.
  const std::string &Transmitted() const { return Transmitted_; }
  void ClearTransmitted() { Transmitted_.clear(); }

  // What the line carries: the bytes sent or still waiting to be sent, as the chip kept them.
  std::string OnTheLine() const;
  struct Losses {
    unsigned FullFifo = 0;     // written while the transmit FIFO held 16 bytes
    unsigned Overwritten = 0;  // FIFOs off: replaced in THR before it reached the shift register
    unsigned FifoReset = 0;    // cleared from the FIFO by an FCR write
    unsigned NeverSent = 0;    // held by a transmitter that never runs (stuck, or divisor 0)
    unsigned Total() const { return FullFifo + Overwritten + FifoReset + NeverSent; }
  };
  Losses Lost() const;
  // The time the line takes to carry OnTheLine(), at the rate and format each character had.
  UINT64 LineNs() const;
  // One character at the current divisor and line format: start, data, parity and stop bits;
  // 0 with divisor 0, which gives no baud clock.
  UINT64 CharacterNs() const { return CharacterNs(Lcr_, Divisor_); }
  static UINT64 CharacterNs(UINT8 Lcr, UINT16 Divisor);
  // The time from a character's start to the given half bit of its frame.
  static UINT64 HalfBitsNs(UINT64 HalfBits, UINT16 Divisor);
  // A character's frame as LCR sets it: a start bit, the data bits LSB first, the parity bit if
  // any, and the stop bits (counted in half bits: 1.5 stop bits with 5 data bits and two asked).
  enum class Parity { None, Odd, Even, Mark, Space };
  struct Frame {
    unsigned DataBits;
    Parity Kind;
    unsigned StopHalfBits;
  };
  static Frame FrameOf(UINT8 Lcr);

  // A character as it entered the shift register: when its start bit began, and the line format
  // and divisor it went out with.
  struct LineCharacter {
    UINT8 Byte;
    UINT64 StartNs;
    UINT8 Lcr;
    UINT16 Divisor;
  };
  // Every character the line carries in the run, those still waiting included, at the times the
  // transmitter sends them.
  std::vector<LineCharacter> LineCharacters() const;
  // The TX line's level from time 0, idle high: each change, in time order.
  struct LineLevel {
    UINT64 AtNs;
    bool High;
  };
  std::vector<LineLevel> LineLevels() const;
  // The transmit path as LSR shows it: bytes in THR or the FIFO, THRE and TEMT; each change, in
  // time order, from the empty transmitter at time 0.
  struct TransmitterState {
    UINT64 AtNs;
    unsigned Waiting;
    bool Thre;
    bool Temt;
  };
  std::vector<TransmitterState> TransmitterStates() const;

  bool Claims(UINT16 Port) const override;
  UINT32 Read(UINT16 Port, UINT8 Width) override;
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override;

  static constexpr UINT8 LsrReady = Contract::LsrReady;
  static constexpr size_t FifoDepth = Contract::FifoDepth;

 private:
  struct Queued {
    UINT8 Byte;
    UINT64 WrittenNs;
  };

  UINT64 NowNs() const { return Clock_ != nullptr ? Clock_->NowNs() : 0; }
  // Nothing leaves the shift register: a stuck part, or no baud clock.
  bool Halted() const { return Stuck_ || Divisor_ == 0; }
  // Moves characters into the shift register as it frees, up to the given time.
  void Run(UINT64 UntilNs);
  UINT64 EmptyAtNs() const;
  void SendByte(UINT8 Byte);
  UINT8 LineStatus();
  void NoteWaiting(UINT64 AtNs) { WaitingHistory_.push_back({AtNs, static_cast<unsigned>(Waiting_.size())}); }
  // Brings the transmitter up to now before the line format or the baud clock changes, so what
  // was due goes out as it was set.
  void BeforeFormatChange();

  UINT16 Base_;
  const SuperIo *Chip_ = nullptr;
  UINT8 LogicalDevice_ = 0;
  SimClock *Clock_ = nullptr;
  Pacing Pacing_ = Pacing::Elided;
  UINT8 Lcr_ = 0x03;
  UINT16 Divisor_ = 1;
  bool FifoEnabled_ = true;
  UINT8 Ier_ = 0;
  UINT8 Mcr_ = 0;
  UINT8 Scratch_ = 0;
  UINT8 LastFcr_ = 0;
  unsigned BusyPolls_ = 0;
  UINT8 BusyValue_ = 0;
  bool Stuck_ = false;
  UINT8 StuckLsr_ = 0;
  bool Absent_ = false;
  unsigned LsrReads_ = 0;
  std::string Transmitted_;
  std::deque<Queued> Waiting_;  // THR or the transmit FIFO
  UINT64 ShiftFreeNs_ = 0;      // when the shift register has sent its character
  std::vector<LineCharacter> Sent_;  // characters that have entered the shift register
  struct WaitingCount {
    UINT64 AtNs;
    unsigned Count;
  };
  std::vector<WaitingCount> WaitingHistory_;  // each change of Waiting_'s size
  Losses Lost_;
};

}  // namespace Sim
