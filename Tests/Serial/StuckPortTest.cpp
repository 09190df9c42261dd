// SPDX-License-Identifier: MIT
// A transmitter that never drains stops neither the boot nor the other port: each wait gives up
// after fifty times a full FIFO's drain at the rate the port runs at (16 characters of 10 bits),
// at about 1 us an LSR read: 69,444 reads a unit of divisor, at most 833,333 (9600 baud's, also
// the bound before the rate is known). A port given up is not waited for again while its bytes are
// still written.
#include "SerialTest.h"

#include <string>

using namespace SerialTraces;

namespace {

using ::PrintTo;

// 69,444 reads a unit of divisor: 50 x 1.389 ms, the drain at 115200, in whole reads.
constexpr unsigned BoundAt115200 = 69444;
constexpr unsigned BoundAt57600 = 138888;
constexpr unsigned BoundAt19200 = 416664;
constexpr unsigned BoundAt9600 = 833328;
constexpr unsigned WaitBound = 833333;  // 50 x 16.67 ms: before the rate is known, and the cap

enum class Line {
  Working,
  Stuck,            // LSR reads 0x00 for ever
  BusyWithinBound,  // busy for one read less than the bound, then ready
  BusyForTheBound,  // busy for exactly the bound, then ready: too late
};

bool GivenUp(Line State) { return State == Line::Stuck || State == Line::BusyForTheBound; }

// The port as it meets a wait with the given bound.
void Make(Sim::Uart16550 &Port, Line State, unsigned Bound) {
  if (State == Line::Stuck) {
    Port.SetStuck();
  } else if (State == Line::BusyWithinBound) {
    Port.HoldBusy(Bound - 1);
  } else if (State == Line::BusyForTheBound) {
    Port.HoldBusy(Bound);
  }
}

// The LSR reads of a port's wait.
Trace Wait(UINT16 Base, Line State, unsigned Bound) {
  const unsigned Busy = State == Line::Working ? 0 : State == Line::BusyWithinBound ? Bound - 1 : Bound;
  Trace Reads(Busy, In8(Base + Uart::Lsr, 0x00));
  if (!GivenUp(State)) {
    Reads.push_back(In8(Base + Uart::Lsr, LsrReady));
  }
  return Reads;
}

// Bursts of 16 in which only the ports not given up are polled.
Trace BurstsPolling(const std::string &Bytes, bool PollPrimary, bool PollSecondary) {
  Trace Accesses;
  for (size_t First = 0; First < Bytes.size(); First += 16) {
    Accesses.push_back(In8(Primary + Uart::Iir));
    if (PollPrimary) {
      Accesses.push_back(In8(Primary + Uart::Lsr, LsrReady));
    }
    if (PollSecondary) {
      Accesses.push_back(In8(Secondary + Uart::Lsr, LsrReady));
    }
    Accesses = Join({Accesses, ByteWrites(Bytes.substr(First, 16))});
  }
  return Accesses;
}

const std::string Text = "ASSERT [JorvNmiButtonDxe] x.cpp(1): four bursts\r\n";  // 49 bytes: 16, 16, 16, 1

// Every byte written to both ports; on the line wherever the transmitter runs.
void ExpectTextOnTheLines(const Sim::SimPlatform &Platform, const std::string &Bytes) {
  for (const Sim::Uart16550 *Port : {&Platform.Com1, &Platform.Com2}) {
    SCOPED_TRACE(testing::Message() << "UART at 0x" << std::hex << Port->Base());
    EXPECT_EQ(Port->Transmitted(), Bytes);
    EXPECT_EQ(Port->OnTheLine(), Port->Stuck() ? "" : Bytes);
  }
}

// Simulated time spent reading the LSR of a stuck port: from the first read of each run of them
// to the access after it.
UINT64 StuckWaitNs(const Trace &Accesses, const Sim::Uart16550 &Port, UINT64 EndNs) {
  if (!Port.Stuck()) {
    return 0;
  }
  const UINT16 Lsr = static_cast<UINT16>(Port.Base() + Uart::Lsr);
  UINT64 Ns = 0;
  for (size_t Index = 0; Index < Accesses.size(); ++Index) {
    if (Accesses[Index].Port == Lsr && (Index == 0 || Accesses[Index - 1].Port != Lsr)) {
      size_t After = Index;
      while (After < Accesses.size() && Accesses[After].Port == Lsr) {
        ++After;
      }
      Ns += (After < Accesses.size() ? Accesses[After].AtNs : EndNs) - Accesses[Index].AtNs;
    }
  }
  return Ns;
}

// ---- the bound at the rate the port runs at: while the ports are programmed, then writing ----

struct RateCase {
  const char *Name;
  UINT8 Cmos;             // CMOS 0x6F: the rate selected
  UINT16 Left;            // the divisor both ports were left at, 8N1: kept when it is the selected one
  Line Com1;
  Line Com2;
  unsigned StartBound;    // the start-up wait of a port programmed, at the divisor it was left at
  unsigned WriteBound;    // every later wait, at the selected rate
  UINT64 StuckCostUs;     // what the stuck ports cost the boot in all
};

class WaitBoundTest : public SerialTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(WaitBoundTest, GivesUpAfterTheBoundOfTheRateThePortRunsAt) {
  const RateCase &Case = GetParam();
  constexpr UINT16 Divisors[] = {1, 2, 6, 12};  // 115200, 57600, 19200, 9600
  const UINT16 Selected = Divisors[Case.Cmos >> 1];
  const bool Programmed = Case.Left != Selected;
  Platform.Rtc.Set(0x6F, Case.Cmos);
  LeftAs(Platform.Com1, 0x03, Case.Left);
  LeftAs(Platform.Com2, 0x03, Case.Left);
  if (Programmed) {
    Make(Platform.Com1, Case.Com1, Case.StartBound);
    Make(Platform.Com2, Case.Com2, Case.StartBound);
  }

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});
  Trace Expected = Join({SuperIoProbe(0x00, 0x00), SuperIoRouting(), CmosRead(0x6F, Case.Cmos)});
  for (const auto &[Base, State] : {std::pair{Primary, Case.Com1}, std::pair{Secondary, Case.Com2}}) {
    Expected = Join({Expected, ProbePort(Base, 0x03, Case.Left)});
    if (Programmed) {
      // ProgramPort without its one ready read: the programming writes.
      const Trace Program = ProgramPort(Base, Selected);
      Expected = Join({Expected, Wait(Base, State, Case.StartBound), Trace(Program.begin() + 1, Program.end())});
    }
  }
  EXPECT_TRACE(Platform.Bus.Accesses(), Expected);
  EXPECT_EQ(Platform.Com1.Divisor(), Selected);
  EXPECT_EQ(Platform.Com2.Divisor(), Selected);
  Trace Boot = Platform.Bus.Accesses();

  // A port not given up meets the first write's wait as it met the start-up one.
  const bool Waits1 = !(Programmed && GivenUp(Case.Com1));
  const bool Waits2 = !(Programmed && GivenUp(Case.Com2));
  Trace First = {In8(Primary + Uart::Iir)};
  if (Waits1) {
    Make(Platform.Com1, Case.Com1, Case.WriteBound);
    First = Join({First, Wait(Primary, Case.Com1, Case.WriteBound)});
  }
  if (Waits2) {
    Make(Platform.Com2, Case.Com2, Case.WriteBound);
    First = Join({First, Wait(Secondary, Case.Com2, Case.WriteBound)});
  }
  Platform.Bus.ClearTrace();
  EXPECT_EQ(Send(Text), UINTN{Text.size()});
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({First, ByteWrites(Text.substr(0, 16)),
                                              BurstsPolling(Text.substr(16), !GivenUp(Case.Com1), !GivenUp(Case.Com2))}));
  ExpectTextOnTheLines(Platform, Text);
  Boot = Join({Boot, Platform.Bus.Accesses()});

  const UINT64 EndNs = Platform.Bus.Clock.NowNs();
  EXPECT_EQ(StuckWaitNs(Boot, Platform.Com1, EndNs) + StuckWaitNs(Boot, Platform.Com2, EndNs), Case.StuckCostUs * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Rate, WaitBoundTest,
    ::testing::Values(
        // kept at the selected rate: the first write's wait gives up, at that rate's bound
        RateCase{"Com2StuckAt115200", 0x00, 1, Line::Working, Line::Stuck, 0, BoundAt115200, 69444},
        RateCase{"Com2StuckAt57600", 0x02, 2, Line::Working, Line::Stuck, 0, BoundAt57600, 138888},
        RateCase{"Com2StuckAt19200", 0x04, 6, Line::Working, Line::Stuck, 0, BoundAt19200, 416664},
        RateCase{"Com2StuckAt9600", 0x06, 12, Line::Working, Line::Stuck, 0, BoundAt9600, 833328},
        RateCase{"BothStuckAt115200", 0x00, 1, Line::Stuck, Line::Stuck, 0, BoundAt115200, 2 * 69444},
        // programmed: the start-up wait at the rate the port was left at, then never again
        RateCase{"Com2StuckLeftAt115200For9600", 0x06, 1, Line::Working, Line::Stuck, BoundAt115200, BoundAt9600,
                 69444},
        RateCase{"Com1StuckLeftAt19200For115200", 0x00, 6, Line::Stuck, Line::Working, BoundAt19200, BoundAt115200,
                 416664},
        RateCase{"BothStuckLeftAt57600For9600", 0x06, 2, Line::Stuck, Line::Stuck, BoundAt57600, BoundAt9600,
                 2 * 138888},
        // no rate, or one slower than 9600: 9600's bound, the most a wait takes
        RateCase{"Com2StuckFoundAtDivisor0", 0x00, 0, Line::Working, Line::Stuck, WaitBound, BoundAt115200, 833333},
        RateCase{"Com2StuckFoundAt300Baud", 0x00, 384, Line::Working, Line::Stuck, WaitBound, BoundAt115200,
                 833333},
        RateCase{"Com2StuckFoundAt8862Baud", 0x00, 13, Line::Working, Line::Stuck, WaitBound, BoundAt115200,
                 833333},
        // a working port busy for one read less than each bound: never given up
        RateCase{"Com2BusyJustUnderAt115200LeftAt9600", 0x00, 12, Line::Working, Line::BusyWithinBound, BoundAt9600,
                 BoundAt115200, 0},
        RateCase{"Com2BusyJustUnderAt57600LeftAt19200", 0x02, 6, Line::Working, Line::BusyWithinBound, BoundAt19200,
                 BoundAt57600, 0},
        RateCase{"Com2BusyJustUnderAt19200LeftAt57600", 0x04, 2, Line::Working, Line::BusyWithinBound, BoundAt57600,
                 BoundAt19200, 0},
        RateCase{"Com2BusyJustUnderAt9600LeftAt115200", 0x06, 1, Line::Working, Line::BusyWithinBound, BoundAt115200,
                 BoundAt9600, 0},
        RateCase{"Com1BusyJustUnderFoundAtDivisor0", 0x00, 0, Line::BusyWithinBound, Line::Working, WaitBound,
                 BoundAt115200, 0},
        // ready at the very next read, but the bound has run out
        RateCase{"Com2BusyForTheWholeBoundAt115200", 0x00, 1, Line::Working, Line::BusyForTheBound, 0, BoundAt115200,
                 0}),
    RowName{});

// A port given up before start-up is not waited for by it either.
TEST_F(SerialTest, APortGivenUpBeforeStartUpStaysGivenUp) {
  Platform.Com2.SetStuck();
  EXPECT_EQ(Send("A"), UINTN{1});
  EXPECT_EQ(Platform.Com2.LsrReads(), WaitBound);

  Platform.Rtc.Set(0x6F, 0x06);
  Platform.Bus.ClearTrace();
  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});
  const Trace Program2 = ProgramPort(Secondary, 12);
  EXPECT_TRACE(Platform.Bus.Accesses(),
               Join({SuperIoProbe(0x00, 0x00), SuperIoRouting(), CmosRead(0x6F, 0x06), ProbePort(Primary, 0x03, 1),
                     ProgramPort(Primary, 12), ProbePort(Secondary, 0x03, 1), Trace(Program2.begin() + 1, Program2.end())}));
  EXPECT_EQ(Platform.Com2.LsrReads(), WaitBound);
}

// ---- text written before start-up, to ports as earlier firmware left them: no rate known yet ----

struct WriteCase {
  const char *Name;
  Line Com1;
  Line Com2;
  bool FlushFirst;  // the first wait is a flush's, then the text follows
};

class StuckWhileWritingTest : public SerialTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(StuckWhileWritingTest, TheOtherPortGetsEveryByteAtFullSpeed) {
  const WriteCase &Case = GetParam();
  Make(Platform.Com1, Case.Com1, WaitBound);
  Make(Platform.Com2, Case.Com2, WaitBound);
  const bool Poll1 = !GivenUp(Case.Com1);
  const bool Poll2 = !GivenUp(Case.Com2);

  Trace Expected;
  if (Case.FlushFirst) {
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<const UINT8 *>(Text.data()), 0), UINTN{0});
    Expected = Join({Wait(Primary, Case.Com1, WaitBound), Wait(Secondary, Case.Com2, WaitBound), BurstsPolling(Text, Poll1, Poll2)});
  } else {
    // The first burst carries the first waits; the later ones poll only the ports not given up.
    Expected = Join({{In8(Primary + Uart::Iir)}, Wait(Primary, Case.Com1, WaitBound), Wait(Secondary, Case.Com2, WaitBound),
                     ByteWrites(Text.substr(0, 16)), BurstsPolling(Text.substr(16), Poll1, Poll2)});
  }
  EXPECT_EQ(Send(Text), UINTN{Text.size()});
  EXPECT_TRACE(Platform.Bus.Accesses(), Expected);
  ExpectTextOnTheLines(Platform, Text);

  // A later flush waits only for the ports not given up.
  Platform.Bus.ClearTrace();
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<const UINT8 *>(Text.data()), 0), UINTN{0});
  Trace Flush;
  if (Poll1) {
    Flush.push_back(In8(Primary + Uart::Lsr, LsrReady));
  }
  if (Poll2) {
    Flush.push_back(In8(Secondary + Uart::Lsr, LsrReady));
  }
  EXPECT_TRACE(Platform.Bus.Accesses(), Flush);
}

INSTANTIATE_TEST_SUITE_P(
    Write, StuckWhileWritingTest,
    ::testing::Values(WriteCase{"Com2StuckDuringABurst", Line::Working, Line::Stuck, false},
                      WriteCase{"Com2StuckOnAFlush", Line::Working, Line::Stuck, true},
                      WriteCase{"Com1StuckDuringABurst", Line::Stuck, Line::Working, false},
                      WriteCase{"Com1StuckOnAFlush", Line::Stuck, Line::Working, true},
                      WriteCase{"BothStuckDuringABurst", Line::Stuck, Line::Stuck, false},
                      // busy for long but within the bound: waited for, and polled again later
                      WriteCase{"Com2BusyWithinTheBound", Line::Working, Line::BusyWithinBound, false},
                      WriteCase{"Com1BusyWithinTheBoundOnAFlush", Line::BusyWithinBound, Line::Working, true},
                      // ready at the very next read, but the bound has run out
                      WriteCase{"Com2BusyForTheWholeBound", Line::Working, Line::BusyForTheBound, false}),
    RowName{});

// ---- a port nothing decodes reads 0xFF: always ready, so it is never given up ----

struct AbsentCase {
  const char *Name;
  bool Com1Absent;
};

class AbsentPortTest : public SerialTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(AbsentPortTest, IsProgrammedAndWrittenWithoutWaiting) {
  const bool Com1Absent = GetParam().Com1Absent;
  (Com1Absent ? Platform.Com1 : Platform.Com2).SetAbsent();

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});
  Trace Expected = Join({SuperIoProbe(0x00, 0x00), SuperIoRouting(), CmosRead(0x6F, 0x00)});
  for (const UINT16 Base : {Primary, Secondary}) {
    if ((Base == Primary) == Com1Absent) {
      // LCR 0xFF is not 8N1, so the port is programmed; LSR 0xFF reads ready.
      Trace Programming = ProgramPort(Base, 1);
      Programming[0] = In8(Base + Uart::Lsr, 0xFF);
      Expected = Join({Expected, ProbePort(Base, 0xFF, 0xFFFF), Programming});
    } else {
      Expected = Join({Expected, ProbePort(Base, 0x03, 1)});
    }
  }
  EXPECT_TRACE(Platform.Bus.Accesses(), Expected);

  Platform.Bus.ClearTrace();
  EXPECT_EQ(Send(Text), UINTN{Text.size()});
  EXPECT_TRACE(Platform.Bus.Accesses(), Bursts(Text));
  const Sim::Uart16550 &Present = Com1Absent ? Platform.Com2 : Platform.Com1;
  EXPECT_EQ(Present.OnTheLine(), Text);
  EXPECT_EQ((Com1Absent ? Platform.Com1 : Platform.Com2).Transmitted(), "");
}

INSTANTIATE_TEST_SUITE_P(Absent, AbsentPortTest,
                         ::testing::Values(AbsentCase{"Com2", false}, AbsentCase{"Com1", true}), RowName{});

}  // namespace
