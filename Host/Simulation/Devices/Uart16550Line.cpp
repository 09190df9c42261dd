// SPDX-License-Identifier: MIT
// The line as a logic analyser sees it: what the transmitter has sent and will send of what it
// holds, bit by bit, and the transmit path's state over time.
#include "Devices/Uart16550.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace Sim {

namespace {

// Data must already be cut to the frame's data bits, because every one bit in it is counted. For
// 0x41, which has two ones, Odd gives true and Even gives false.
bool ParityBit(UINT8 Data, Uart16550::Parity Kind) {
  const bool OddOnes = (std::popcount(static_cast<unsigned>(Data)) & 1) != 0;
  switch (Kind) {
    case Uart16550::Parity::Odd:
      return !OddOnes;  // the ones, parity bit included, are odd in number
    case Uart16550::Parity::Even:
      return OddOnes;
    case Uart16550::Parity::Mark:
      return true;
    case Uart16550::Parity::Space:
    case Uart16550::Parity::None:
      break;
  }
  return false;
}

}  // namespace

std::vector<Uart16550::LineCharacter> Uart16550::LineCharacters() const {
  // The run happens on a copy, so asking what the line will carry does not move the device itself
  // on.
  Uart16550 Drained = *this;
  Drained.Run(std::numeric_limits<UINT64>::max());
  return Drained.Sent_;
}

std::vector<Uart16550::LineLevel> Uart16550::LineLevels() const {
  std::vector<LineLevel> Steps;  // the level each bit sets, where it begins
  const auto Set = [&Steps](UINT64 AtNs, bool High) {
    // A step at the same time as the last one overwrites its level instead of adding a second
    // entry.
    if (!Steps.empty() && Steps.back().AtNs == AtNs) {
      Steps.back().High = High;
    } else {
      Steps.push_back({AtNs, High});
    }
  };
  for (const LineCharacter &Each : LineCharacters()) {
    const Frame Shape = FrameOf(Each.Lcr);
    // With 7 data bits the mask is 0x7F, so 0xC1 goes out as 0x41. Without it the bits above would
    // also upset the parity.
    const auto Data = static_cast<UINT8>(Each.Byte & ((1u << Shape.DataBits) - 1));
    // Counted in half bits so that a stop of one and a half bits is a whole number, 3.
    UINT64 HalfBit = 0;
    const auto Bit = [&](bool High, unsigned HalfBits) {
      // Each time is worked out from the character's start, so any rounding in HalfBitsNs does not
      // add up from bit to bit.
      Set(Each.StartNs + HalfBitsNs(HalfBit, Each.Divisor), High);
      HalfBit += HalfBits;
    };
    Bit(false, 2);
    // Least significant bit first, after a low start bit.
    for (unsigned Index = 0; Index < Shape.DataBits; ++Index) {
      Bit(((Data >> Index) & 1) != 0, 2);
    }
    if (Shape.Kind != Parity::None) {
      Bit(ParityBit(Data, Shape.Kind), 2);
    }
    Bit(true, Shape.StopHalfBits);
  }
  std::vector<LineLevel> Changes;
  // The line idles high, so only departures from that count. A zero byte with 8 data bits and no
  // parity gives two changes: low at its start and high 18 half bits later.
  bool Level = true;
  for (const LineLevel &Step : Steps) {
    if (Step.High != Level) {
      Changes.push_back(Step);
      Level = Step.High;
    }
  }
  return Changes;
}

std::vector<Uart16550::TransmitterState> Uart16550::TransmitterStates() const {
  Uart16550 Drained = *this;
  Drained.Run(std::numeric_limits<UINT64>::max());
  const std::vector<LineCharacter> &Characters = Drained.Sent_;
  const std::vector<WaitingCount> &Waiting = Drained.WaitingHistory_;

  const auto EndNs = [](const LineCharacter &Each) { return Each.StartNs + CharacterNs(Each.Lcr, Each.Divisor); };
  std::vector<UINT64> Moments;
  for (const WaitingCount &Each : Waiting) {
    Moments.push_back(Each.AtNs);
  }
  for (const LineCharacter &Each : Characters) {
    Moments.push_back(EndNs(Each));
  }
  // The state is worked out once for each distinct moment at which the waiting count was noted or
  // a character ended.
  std::sort(Moments.begin(), Moments.end());
  Moments.erase(std::unique(Moments.begin(), Moments.end()), Moments.end());

  std::vector<TransmitterState> Changes;
  // Starts as an idle transmitter, so a first moment that is still idle adds nothing.
  TransmitterState Before{0, 0, true, true};
  unsigned Count = 0;
  size_t NextCount = 0;
  size_t Shifting = 0;  // the first character not yet through the shift register
  for (const UINT64 AtNs : Moments) {
    // Of several counts noted at one moment, the last one stands.
    while (NextCount < Waiting.size() && Waiting[NextCount].AtNs <= AtNs) {
      Count = Waiting[NextCount++].Count;
    }
    // A character ending exactly now is already out, so one that starts at the same moment is seen
    // as the one shifting and Temt stays false between the two.
    while (Shifting < Characters.size() && EndNs(Characters[Shifting]) <= AtNs) {
      ++Shifting;
    }
    const bool ShiftRegisterBusy = Shifting < Characters.size() && Characters[Shifting].StartNs <= AtNs;
    // With nothing waiting but a character still shifting, Thre is true and Temt is false until
    // that character ends.
    const TransmitterState Now{AtNs, Count, Count == 0, Count == 0 && !ShiftRegisterBusy};
    if (Now.Waiting != Before.Waiting || Now.Thre != Before.Thre || Now.Temt != Before.Temt) {
      Changes.push_back(Now);
      Before = Now;
    }
  }
  return Changes;
}

}  // namespace Sim
