// SPDX-License-Identifier: MIT
// SerialPortWrite: every byte on both lines, the primary port first, in bursts of 16 that start
// only when the primary port's FIFOs are on and both transmitters are empty.
#include "SerialTest.h"

#include <string>
#include <vector>

using namespace SerialTraces;

namespace {

using ::PrintTo;

// Distinct byte values from the first on, high and low, 0x00 and 0xFF among 255 of them.
std::string TestBytes(size_t Count) {
  std::string Bytes;
  for (size_t Index = 0; Index < Count; ++Index) {
    Bytes.push_back(static_cast<char>((Index * 151 + 0xF0) & 0xFF));
  }
  return Bytes;
}

// ---- calls that touch no port ----

struct NoAccessCase {
  const char *Name;
  const char *Variant;
  bool NullBuffer;
  UINTN Count;
};

class WriteWithoutAccessTest : public SerialFixture, public ::testing::WithParamInterface<NoAccessCase> {};

TEST_P(WriteWithoutAccessTest, ReturnsZeroAndTouchesNoPort) {
  const NoAccessCase &Case = GetParam();
  const Sim::LoadedModule Module{Case.Variant};
  const std::string Bytes = TestBytes(5);

  EXPECT_EQ(JORV_FN(Module, SerialPortWrite)(Case.NullBuffer ? nullptr : reinterpret_cast<const UINT8 *>(Bytes.data()),
                                             Case.Count),
            UINTN{0});

  EXPECT_TRACE(Platform.Bus.Accesses());
}

INSTANTIATE_TEST_SUITE_P(Write, WriteWithoutAccessTest,
                         ::testing::Values(NoAccessCase{"NullBufferZeroCount", "JorvNmiButtonDxe", true, 0},
                                           NoAccessCase{"NullBufferFiveBytes", "JorvNmiButtonDxe", true, 5},
                                           NoAccessCase{"NoSerialBaseFlush", "JorvNmiButtonDxe_NoSerialBase", false, 0},
                                           NoAccessCase{"NoSerialBaseFiveBytes", "JorvNmiButtonDxe_NoSerialBase", false,
                                                        5}),
                         RowName{});

// ---- flush ----

// A zero count waits until both lines are idle (THRE and TEMT), the primary first, and sends nothing.
TEST_F(SerialTest, ZeroCountWaitsForBothTransmittersAndSendsNothing) {
  Platform.Com1.HoldBusy(2, 0x20);
  Platform.Com2.HoldBusy(2, 0x40);
  const std::string Bytes = TestBytes(5);

  EXPECT_EQ(SerialPortWrite(reinterpret_cast<const UINT8 *>(Bytes.data()), 0), UINTN{0});

  EXPECT_TRACE(Platform.Bus.Accesses(), Join({WaitLineIdle(Primary, {0x20, 0x20}), WaitLineIdle(Secondary, {0x40, 0x40})}));
  EXPECT_EQ(Com1(), "");
  EXPECT_EQ(Com2(), "");
}

// ---- bursts ----

struct BurstCase {
  const char *Name;
  size_t Count;
};

class BurstTest : public SerialTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTest, SendsEveryByteOnBothLinesInBurstsOf16) {
  const std::string Bytes = TestBytes(GetParam().Count);

  EXPECT_EQ(Send(Bytes), UINTN{Bytes.size()});

  EXPECT_TRACE(Platform.Bus.Accesses(), Bursts(Bytes));
  EXPECT_EQ(Com1(), Bytes);
  EXPECT_EQ(Com2(), Bytes);
}

INSTANTIATE_TEST_SUITE_P(Write, BurstTest,
                         ::testing::Values(BurstCase{"OneByte", 1}, BurstCase{"OneFullBurst", 16},
                                           BurstCase{"FullBurstAndOneByte", 17}, BurstCase{"SixteenBursts", 255}),
                         RowName{});

// Before a burst only TEMT counts, on each port.
struct BurstWaitCase {
  const char *Name;
  UINT8 BusyLsr;  // read twice on each port before it reads ready (0x60)
  std::vector<UINT8> LsrReads;
};

class BurstWaitTest : public SerialTest, public ::testing::WithParamInterface<BurstWaitCase> {};

TEST_P(BurstWaitTest, WaitsForTransmitterEmptyOnBothPortsPrimaryFirst) {
  const BurstWaitCase &Case = GetParam();
  Platform.Com1.HoldBusy(2, Case.BusyLsr);
  Platform.Com2.HoldBusy(2, Case.BusyLsr);

  EXPECT_EQ(Send("ab"), UINTN{2});

  Trace Expected{In8(Primary + Uart::Iir)};
  for (const UINT16 Base : {Primary, Secondary}) {
    for (const UINT8 Value : Case.LsrReads) {
      Expected.push_back(In8(Base + Uart::Lsr, Value));
    }
  }
  for (const char Byte : std::string("ab")) {
    Expected.push_back(Out8(Primary + Uart::Thr, static_cast<UINT8>(Byte)));
    Expected.push_back(Out8(Secondary + Uart::Thr, static_cast<UINT8>(Byte)));
  }
  EXPECT_TRACE(Platform.Bus.Accesses(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Lsr, BurstWaitTest,
                         ::testing::Values(BurstWaitCase{"NeitherBit", 0x00, {0x00, 0x00, 0x60}},
                                           BurstWaitCase{"HoldingRegisterEmptyIsNotEnough", 0x20, {0x20, 0x20, 0x60}},
                                           BurstWaitCase{"TransmitterEmptyIsEnough", 0x40, {0x40}}),
                         RowName{});

// The waits hold to the contract's own poll masks, read from it: a status missing any one bit of
// a poll's mask keeps the driver reading; the mask's bits alone let it go on.
struct ContractPollCase {
  std::string Name;
  Contract::Poll Wait;
  bool Flush;  // the wait of a zero count, else the check before a burst
  UINT8 Lsr;   // read twice before the port reads ready
  size_t Reads;
};

std::vector<ContractPollCase> ContractPollCases() {
  std::vector<ContractPollCase> Cases;
  const auto Add = [&Cases](const std::string &What, const std::vector<Contract::Poll> &Polls, bool Flush) {
    for (const Contract::Poll &Each : Polls) {
      const std::string Port = Each.Port == Primary + Uart::Lsr ? "Primary" : "Secondary";
      for (unsigned Bit = 1; Bit <= 0x80; Bit <<= 1) {
        if ((Each.Mask & Bit) != 0) {
          Cases.push_back({What + Port + "Without" + std::to_string(Bit), Each, Flush,
                           static_cast<UINT8>(LsrReady & ~Bit), 3});
        }
      }
      Cases.push_back({What + Port + "MaskAlone", Each, Flush, Each.Mask, 1});
    }
  };
  Add("Burst", BurstCheckPolls(), false);
  Add("Flush", WaitLineIdlePolls(Primary), true);
  Add("Flush", WaitLineIdlePolls(Secondary), true);
  return Cases;
}

class ContractPollTest : public SerialTest, public ::testing::WithParamInterface<ContractPollCase> {};

TEST_P(ContractPollTest, ReadsUntilEveryBitOfTheMaskIsSet) {
  const ContractPollCase &Case = GetParam();
  (Case.Wait.Port == Primary + Uart::Lsr ? Platform.Com1 : Platform.Com2).HoldBusy(2, Case.Lsr);

  Case.Flush ? SerialPortWrite(reinterpret_cast<const UINT8 *>("a"), 0) : Send("a");

  size_t Reads = 0;
  for (const Sim::PortAccess &Each : Platform.Bus.Accesses()) {
    Reads += Each.Dir == Sim::Direction::In && Each.Port == Case.Wait.Port ? 1u : 0u;
  }
  EXPECT_EQ(Reads, Case.Reads);
}

INSTANTIATE_TEST_SUITE_P(Contract, ContractPollTest, ::testing::ValuesIn(ContractPollCases()), RowName{});

// ---- the FIFO check ----

TEST_F(SerialTest, PrimaryFifosOffAtTheFirstBurstSendsNothing) {
  Platform.Com1.SetFifoEnabled(false);

  EXPECT_EQ(Send(TestBytes(17)), UINTN{0});

  EXPECT_TRACE(Platform.Bus.Accesses(), In8(Primary + Uart::Iir));
  EXPECT_EQ(Com1(), "");
  EXPECT_EQ(Com2(), "");
}

TEST_F(SerialTest, PrimaryFifosOffAtTheSecondBurstKeepsTheFirstBurstSent) {
  const std::string Bytes = TestBytes(17);
  const std::string FirstBurst = Bytes.substr(0, 16);
  // Earlier firmware, say, turns the FIFOs off once the first burst has gone out on both lines.
  Platform.Bus.Observer = [this](const Sim::PortAccess &Access) {
    if (Access.Port == Secondary + Uart::Thr && Platform.Com2.Transmitted().size() == 16) {
      Platform.Com1.SetFifoEnabled(false);
    }
  };

  EXPECT_EQ(Send(Bytes), UINTN{0});

  EXPECT_TRACE(Platform.Bus.Accesses(), Join({Burst(FirstBurst), {In8(Primary + Uart::Iir)}}));
  EXPECT_EQ(Com1(), FirstBurst);
  EXPECT_EQ(Com2(), FirstBurst);
}

TEST_F(SerialTest, SecondaryFifoStatePlaysNoPart) {
  Platform.Com2.SetFifoEnabled(false);
  const std::string Bytes = TestBytes(17);

  EXPECT_EQ(Send(Bytes), UINTN{17});

  EXPECT_TRACE(Platform.Bus.Accesses(), Bursts(Bytes));
  EXPECT_EQ(Com1(), Bytes);
  EXPECT_EQ(Com2(), Bytes);
}

}  // namespace
