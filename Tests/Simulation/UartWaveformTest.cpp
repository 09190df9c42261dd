// SPDX-License-Identifier: MIT
// The TX line bit by bit as the chip drives it: idle high, a start bit, the data bits LSB first,
// the parity bit LCR asks for, the stop bits, each at the programmed divisor; and THRE, TEMT and
// the bytes waiting, over time. Bit edges are at whole nanoseconds, rounded down.
#include "Support/PlatformTest.h"

#include <ostream>
#include <string>
#include <vector>

using namespace Sim;

namespace Sim {
void PrintTo(const Uart16550::LineLevel &Level, std::ostream *Stream) {
  *Stream << "{" << Level.AtNs << ", " << (Level.High ? "high" : "low") << "}";
}
bool operator==(const Uart16550::LineLevel &A, const Uart16550::LineLevel &B) {
  return A.AtNs == B.AtNs && A.High == B.High;
}
void PrintTo(const Uart16550::TransmitterState &State, std::ostream *Stream) {
  *Stream << "{" << State.AtNs << ", " << State.Waiting << " waiting" << (State.Thre ? ", THRE" : "")
          << (State.Temt ? ", TEMT" : "") << "}";
}
bool operator==(const Uart16550::TransmitterState &A, const Uart16550::TransmitterState &B) {
  return A.AtNs == B.AtNs && A.Waiting == B.Waiting && A.Thre == B.Thre && A.Temt == B.Temt;
}
}  // namespace Sim

namespace {

constexpr UINT16 Com1Base = 0x3F8;
constexpr UINT16 Thr = Com1Base + 0, Dll = Com1Base + 0, Lcr = Com1Base + 3;
constexpr bool Low = false;
constexpr bool High = true;

// Bit n of a frame at 115200 baud starts n * 8680.55 ns after the start bit; half bits for the
// 1.5 stop bits of 5-bit characters.
constexpr UINT64 Bit115200(unsigned HalfBits) { return HalfBits * UINT64(1000000000) / 230400; }

using Levels = std::vector<Uart16550::LineLevel>;
using States = std::vector<Uart16550::TransmitterState>;

class UartWaveformTest : public PlatformTest {
 protected:
  // The UART parts on their own: decoded at their bases, whatever the Super I/O holds.
  UartWaveformTest() { Platform.DecodeUartsByChipset(); }
  void Out(UINT16 Port, UINT8 Value) { Platform.Bus.Write(Port, 8, Value); }
};

struct FrameCase {
  const char *Name;
  UINT8 Lcr;
  UINT16 Divisor;
  UINT8 Byte;
  Levels Expected;  // the character written at time 0

  friend void PrintTo(const FrameCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class FrameTest : public UartWaveformTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, DrivesTheLineBitByBit) {
  Platform.Com1.SetLcr(GetParam().Lcr);
  Platform.Com1.SetDivisor(GetParam().Divisor);
  Out(Thr, GetParam().Byte);
  EXPECT_EQ(Platform.Com1.LineLevels(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lcr, FrameTest,
    ::testing::Values(
        // 0x41 = 0100 0001: data 1,0,0,0,0,0,1,0 after the start bit, then the stop bit
        FrameCase{"EightN1",
                  0x03,
                  1,
                  0x41,
                  {{0, Low}, {Bit115200(2), High}, {Bit115200(4), Low}, {Bit115200(14), High}, {Bit115200(16), Low},
                   {Bit115200(18), High}}},
        // at divisor 12 each bit is 104.17 us: 0x55 alternates from bit 0 on
        FrameCase{"EightN1At9600",
                  0x03,
                  12,
                  0x55,
                  {{0, Low}, {104166, High}, {208333, Low}, {312500, High}, {416666, Low}, {520833, High},
                   {625000, Low}, {729166, High}, {833333, Low}, {937500, High}}},
        // 7 data bits 100 0001 hold two ones: the odd parity bit is 1, and runs into the stop bit
        FrameCase{"SevenOddParity",
                  0x0A,
                  1,
                  0x41,
                  {{0, Low}, {Bit115200(2), High}, {Bit115200(4), Low}, {Bit115200(14), High}}},
        // 7 data bits of 0x43 hold three ones: the odd parity bit is 0
        FrameCase{"SevenOddParityOfOddOnes",
                  0x0A,
                  1,
                  0x43,
                  {{0, Low}, {Bit115200(2), High}, {Bit115200(6), Low}, {Bit115200(14), High}, {Bit115200(16), Low},
                   {Bit115200(18), High}}},
        // 5 data bits of 0x41 are 00001: one one, so the even parity bit is 1; 1.5 stop bits follow
        FrameCase{"FiveEvenParity",
                  0x1C,
                  1,
                  0x41,
                  {{0, Low}, {Bit115200(2), High}, {Bit115200(4), Low}, {Bit115200(12), High}}},
        // stick parity with EPS: the parity bit is always 0
        FrameCase{"EightStickParityZero",
                  0x3B,
                  1,
                  0xFF,
                  {{0, Low}, {Bit115200(2), High}, {Bit115200(18), Low}, {Bit115200(20), High}}},
        // stick parity without EPS: the parity bit is always 1
        FrameCase{"EightStickParityOne", 0x2B, 1, 0x00, {{0, Low}, {Bit115200(18), High}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The second character's start bit follows the first one's stop bit at once.
TEST_F(UartWaveformTest, CharactersFollowEachOtherAsTheShiftRegisterFrees) {
  Out(Thr, 0x41);  // at 0
  Out(Thr, 0x00);  // at 1 us, waits in the FIFO
  const UINT64 Second = Bit115200(20);
  EXPECT_EQ(Platform.Com1.LineLevels(),
            (Levels{{0, Low}, {Bit115200(2), High}, {Bit115200(4), Low}, {Bit115200(14), High},
                    {Bit115200(16), Low}, {Bit115200(18), High}, {Second, Low}, {Second + Bit115200(18), High}}));
}

// What the chip lost never reaches the line: without FIFOs the holding register keeps the last.
TEST_F(UartWaveformTest, OverwrittenBytesNeverAppearOnTheLine) {
  Platform.Com1.SetFifoEnabled(false);
  for (const UINT8 Byte : {UINT8{0x41}, UINT8{0x42}, UINT8{0x43}}) {
    Out(Thr, Byte);
  }
  std::string Bytes;
  for (const Uart16550::LineCharacter &Each : Platform.Com1.LineCharacters()) {
    Bytes.push_back(static_cast<char>(Each.Byte));
  }
  EXPECT_EQ(Bytes, "AC");
  EXPECT_EQ(Bytes, Platform.Com1.OnTheLine());
  EXPECT_EQ(Platform.Com1.LineCharacters().back().StartNs, Bit115200(20));
}

TEST_F(UartWaveformTest, StuckTransmitterKeepsTheLineIdle) {
  Platform.Com1.SetStuck();
  Out(Thr, 0x41);
  Out(Thr, 0x42);
  EXPECT_TRUE(Platform.Com1.LineLevels().empty());
  EXPECT_EQ(Platform.Com1.TransmitterStates(), (States{{0, 1, false, false}, {1000, 2, false, false}}));
}

// THRE as soon as the FIFO is empty, TEMT only once the shift register has sent its last bit.
TEST_F(UartWaveformTest, TransmitterStatesFollowTheFifoAndTheShiftRegister) {
  Out(Thr, 0x41);  // straight into the shift register
  Out(Thr, 0x42);  // waits until the first is out
  const UINT64 Char = Bit115200(20);
  EXPECT_EQ(Platform.Com1.TransmitterStates(),
            (States{{0, 0, true, false}, {1000, 1, false, false}, {Char, 0, true, false}, {2 * Char, 0, true, true}}));
}

// A character the shift register took before the divisor changed goes out at the old rate; the
// ones after it at the new.
TEST_F(UartWaveformTest, DivisorChangeLeavesTheCharacterAlreadyShifting) {
  Out(Thr, 0x41);
  Out(Thr, 0x42);                           // starts when the first is out, at 86.8 us
  Platform.Bus.Clock.SkipTo(100000);        // the second is on the line
  Out(Thr, 0x43);                           // waits behind it
  Out(Lcr, 0x83);
  Out(Dll, 12);
  Out(Lcr, 0x03);
  const std::vector<Uart16550::LineCharacter> Line = Platform.Com1.LineCharacters();
  ASSERT_EQ(Line.size(), 3u);
  EXPECT_EQ(Line[1].StartNs, Bit115200(20));
  EXPECT_EQ(Line[1].Divisor, 1);
  EXPECT_EQ(Line[2].StartNs, 2 * Bit115200(20));
  EXPECT_EQ(Line[2].Divisor, 12);
  EXPECT_EQ(Platform.Com1.LineNs(), 2 * Bit115200(20) + 1041666);
}

// Each character's bits are timed by the divisor it went out with: 0x55 at 115200 baud, the
// divisor changed to 12 while it shifts, then 0x55 again at 9600 baud.
TEST_F(UartWaveformTest, EachCharacterKeepsItsOwnBitTimes) {
  Out(Thr, 0x55);  // at 0
  Out(Lcr, 0x83);
  Out(Dll, 12);
  Out(Lcr, 0x03);
  Out(Thr, 0x55);  // starts when the first is out
  const UINT64 Second = Bit115200(20);
  EXPECT_EQ(Platform.Com1.LineLevels(),
            (Levels{{0, Low}, {Bit115200(2), High}, {Bit115200(4), Low}, {Bit115200(6), High}, {Bit115200(8), Low},
                    {Bit115200(10), High}, {Bit115200(12), Low}, {Bit115200(14), High}, {Bit115200(16), Low},
                    {Bit115200(18), High},
                    {Second, Low}, {Second + 104166, High}, {Second + 208333, Low}, {Second + 312500, High},
                    {Second + 416666, Low}, {Second + 520833, High}, {Second + 625000, Low}, {Second + 729166, High},
                    {Second + 833333, Low}, {Second + 937500, High}}));
}

// Without a baud clock a byte waits; it starts when a divisor gives one, not before.
TEST_F(UartWaveformTest, ByteWaitingForABaudClockStartsWhenItComes) {
  Platform.Com1.SetDivisor(0);
  Out(Thr, 0x41);  // at 0
  Platform.Bus.Clock.SkipTo(50000);
  Out(Lcr, 0x83);  // at 50 us
  Out(Dll, 1);     // at 51 us: the clock runs from here
  Out(Lcr, 0x03);
  const std::vector<Uart16550::LineCharacter> Line = Platform.Com1.LineCharacters();
  ASSERT_EQ(Line.size(), 1u);
  EXPECT_EQ(Line[0].StartNs, 51000u);
  EXPECT_EQ(Platform.Com1.LineLevels().front(), (Uart16550::LineLevel{51000, Low}));
}

}  // namespace
