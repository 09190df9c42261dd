// SPDX-License-Identifier: MIT
// The simulated UART's transmitter behaves as the chip does: characters leave at the programmed
// rate in simulated time (1 us a port access), LSR follows them, and bytes written faster than
// the holding register or the FIFO takes them are lost the way the chip loses them.
#include "Support/PlatformTest.h"

#include <string>

using namespace Sim;

namespace {

constexpr UINT16 Com1Base = 0x3F8;
constexpr UINT16 Thr = Com1Base + 0, Fcr = Com1Base + 2, Lsr = Com1Base + 5;
constexpr UINT64 CharAt9600 = 1041666;  // 10 bits at 9600 baud, in ns
constexpr UINT64 CharAt115200 = 86805;

class UartTransmitterTest : public PlatformTest {
 protected:
  // The UART parts on their own: decoded at their bases, whatever the Super I/O holds.
  UartTransmitterTest() { Platform.DecodeUartsByChipset(); }
  UINT8 In(UINT16 Port) { return static_cast<UINT8>(Platform.Bus.Read(Port, 8)); }
  void Out(UINT16 Port, UINT8 Value) { Platform.Bus.Write(Port, 8, Value); }
  void Write(const std::string &Bytes) {
    for (const char Byte : Bytes) {
      Out(Thr, static_cast<UINT8>(Byte));
    }
  }
};

struct CharacterCase {
  const char *Name;
  UINT8 Lcr;
  UINT16 Divisor;
  UINT64 Ns;
};

class CharacterTimeTest : public UartTransmitterTest, public ::testing::WithParamInterface<CharacterCase> {};

TEST_P(CharacterTimeTest, IsTheFramesBitsAtTheDivisorsRate) {
  Platform.Com1.SetLcr(GetParam().Lcr);
  Platform.Com1.SetDivisor(GetParam().Divisor);
  EXPECT_EQ(Platform.Com1.CharacterNs(), GetParam().Ns);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, CharacterTimeTest,
    ::testing::Values(CharacterCase{"EightN1At115200", 0x03, 1, CharAt115200},  // 10 bits
                      CharacterCase{"EightN1At9600", 0x03, 12, CharAt9600},
                      CharacterCase{"FiveN1", 0x00, 1, 60763},                // 7 bits
                      CharacterCase{"FiveDataOneAndAHalfStop", 0x04, 1, 65104},  // 7.5 bits
                      CharacterCase{"EightE2", 0x1F, 1, 104166},              // 12 bits
                      CharacterCase{"DivisorZeroGivesNoBaudClock", 0x03, 0, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Polled: one character at 9600 baud leaves THR at once and the shift register 1.04 ms later;
// every LSR read in between, 1 us apart, shows THRE without TEMT.
TEST_F(UartTransmitterTest, PolledLsrFollowsTheCharacterOnTheLine) {
  Platform.Com1.SetPacing(Uart16550::Pacing::Polled);
  Platform.Com1.SetDivisor(12);
  Write("A");
  unsigned Busy = 0;
  while (In(Lsr) == 0x20) {
    ++Busy;
  }
  EXPECT_EQ(Busy, 1041u);  // reads at 1, 2, ... 1041 us; the one at 1042 us finds it sent
  EXPECT_EQ(Platform.Bus.Accesses().back().Value, 0x60u);
  EXPECT_EQ(Platform.Com1.OnTheLine(), "A");
  EXPECT_EQ(Platform.Com1.LineNs(), CharAt9600);
}

// Elided (the default): a poll lets time run on to the empty transmitter, so the driver never
// waits in polls, and a burst after each poll loses nothing.
TEST_F(UartTransmitterTest, ElidedPollFindsTheTransmitterEmptyAfterTheTimeItTakes) {
  Platform.Com1.SetDivisor(12);
  Write("A");
  EXPECT_EQ(In(Lsr), 0x60);
  EXPECT_GE(Platform.Bus.Clock.NowNs(), CharAt9600);
  Write("0123456789abcdef");
  EXPECT_EQ(In(Lsr), 0x60);
  EXPECT_GE(Platform.Bus.Clock.NowNs(), 17 * CharAt9600);
  EXPECT_EQ(Platform.Com1.OnTheLine(), "A0123456789abcdef");
  EXPECT_EQ(Platform.Com1.Lost().Total(), 0u);
  EXPECT_EQ(Platform.Com1.LineNs(), 17 * CharAt9600);
}

// Bytes written back to back at 115200 baud, 1 us apart: far faster than a character.
struct BackToBackCase {
  const char *Name;
  bool Fifo;
  bool Stuck;
  std::string Written;
  std::string OnTheLine;
  Uart16550::Losses Lost;
};

class BackToBackTest : public UartTransmitterTest, public ::testing::WithParamInterface<BackToBackCase> {};

TEST_P(BackToBackTest, KeepsWhatTheChipKeeps) {
  const BackToBackCase &Case = GetParam();
  Platform.Com1.SetPacing(Uart16550::Pacing::Polled);
  Platform.Com1.SetFifoEnabled(Case.Fifo);
  if (Case.Stuck) {
    Platform.Com1.SetStuck();
  }
  Write(Case.Written);

  EXPECT_EQ(In(Lsr), 0x00) << "characters still wait in THR or the FIFO";
  EXPECT_EQ(Platform.Com1.Transmitted(), Case.Written);
  EXPECT_EQ(Platform.Com1.OnTheLine(), Case.OnTheLine);
  const Uart16550::Losses Lost = Platform.Com1.Lost();
  EXPECT_EQ(Lost.FullFifo, Case.Lost.FullFifo);
  EXPECT_EQ(Lost.Overwritten, Case.Lost.Overwritten);
  EXPECT_EQ(Lost.FifoReset, 0u);
  EXPECT_EQ(Lost.NeverSent, Case.Lost.NeverSent);
  EXPECT_EQ(Platform.Com1.LineNs(), Case.OnTheLine.size() * CharAt115200);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, BackToBackTest,
    ::testing::Values(
        // one in the shift register, 16 in the FIFO, the 18th dropped
        BackToBackCase{"FifoTakesSixteenBehindTheShiftRegister", true, false, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQ",
                       {1, 0, 0, 0}},
        // each byte overwrites the one waiting in THR: the first and the last go out
        BackToBackCase{"WithoutFifosTheHoldingRegisterIsOverwritten", false, false, "abcd", "ad", {0, 2, 0, 0}},
        BackToBackCase{"StuckWithFifoHoldsSixteenAndSendsNothing", true, true, "ABCDEFGHIJKLMNOPQRST", "",
                       {4, 0, 0, 16}},
        BackToBackCase{"StuckWithoutFifoHoldsOne", false, true, "abc", "", {0, 2, 0, 1}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(UartTransmitterTest, StuckLsrNeverChanges) {
  Platform.Com1.SetStuck();
  for (int Poll = 0; Poll < 5000; ++Poll) {
    ASSERT_EQ(In(Lsr), 0x00) << "poll " << Poll;
  }
}

TEST_F(UartTransmitterTest, WithoutABaudClockNothingLeaves) {
  Platform.Com1.SetDivisor(0);
  Write("ab");
  EXPECT_EQ(In(Lsr), 0x00) << "also when polls are elided";
  EXPECT_EQ(Platform.Com1.OnTheLine(), "");
  EXPECT_EQ(Platform.Com1.Lost().NeverSent, 2u);
}

TEST_F(UartTransmitterTest, TransmitFifoResetDropsWhatWaits) {
  Platform.Com1.SetPacing(Uart16550::Pacing::Polled);
  Write("abcde");
  Out(Fcr, 0x07);
  EXPECT_EQ(Platform.Com1.OnTheLine(), "a");
  EXPECT_EQ(Platform.Com1.Lost().FifoReset, 4u);
  EXPECT_EQ(In(Lsr), 0x20) << "the character in the shift register is still going out";
}

TEST_F(UartTransmitterTest, AbsentPortFloatsAndKeepsNothing) {
  Platform.Com2.SetAbsent();
  for (UINT16 Port = 0x2F8; Port <= 0x2FF; ++Port) {
    Out(Port, 0x00);
    EXPECT_EQ(In(Port), 0xFF) << std::hex << Port;
  }
  EXPECT_EQ(Platform.Com2.Transmitted(), "");
  EXPECT_EQ(Platform.Com2.Lcr(), 0x03) << "writes reach no register";
  EXPECT_EQ(In(Lsr), 0x60) << "COM1 answers as before";
}

}  // namespace
