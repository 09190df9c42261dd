// SPDX-License-Identifier: MIT
// A transmitter that never drains stops neither the boot nor the other port: each wait gives up
// after 833,333 LSR reads (a full FIFO at 9600 baud, 16.7 ms, fifty times over, at about 1 us a
// read), and a port given up is not waited for again while its bytes are still written.
#include "SerialTest.h"

#include <string>

using namespace SerialTraces;

namespace {

using ::PrintTo;

constexpr unsigned WaitBound = 833333;

enum class Line {
  Working,
  Stuck,            // LSR reads 0x00 for ever
  BusyWithinBound,  // busy for one read less than the bound, then ready
  BusyForTheBound,  // busy for exactly the bound, then ready: too late
};

bool GivenUp(Line State) { return State == Line::Stuck || State == Line::BusyForTheBound; }

void Make(Sim::Uart16550 &Port, Line State) {
  if (State == Line::Stuck) {
    Port.SetStuck();
  } else if (State == Line::BusyWithinBound) {
    Port.HoldBusy(WaitBound - 1);
  } else if (State == Line::BusyForTheBound) {
    Port.HoldBusy(WaitBound);
  }
}

// The LSR reads of a port's first wait.
Trace FirstWait(UINT16 Base, Line State) {
  const unsigned Busy = State == Line::Working ? 0 : State == Line::BusyWithinBound ? WaitBound - 1 : WaitBound;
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

// ---- while the ports are programmed ----

struct InitialisationCase {
  const char *Name;
  Line Com1;
  Line Com2;
};

class StuckAtInitialisationTest : public SerialTest, public ::testing::WithParamInterface<InitialisationCase> {};

TEST_P(StuckAtInitialisationTest, ProgramsThePortAfterTheBoundAndNeverWaitsForItAgain) {
  const InitialisationCase &Case = GetParam();
  Platform.Rtc.Set(0x6F, 0x06);  // 9600: both ports need programming
  Make(Platform.Com1, Case.Com1);
  Make(Platform.Com2, Case.Com2);

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});
  // ProgramPort without its one ready read: the programming writes.
  const Trace Program1 = ProgramPort(Primary, 12);
  const Trace Program2 = ProgramPort(Secondary, 12);
  const Trace Writes1(Program1.begin() + 1, Program1.end());
  const Trace Writes2(Program2.begin() + 1, Program2.end());
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({SuperIoProbe(0x00, 0x00), SuperIoRouting(), CmosRead(0x6F, 0x06),
                                              ProbePort(Primary, 0x03, 1), FirstWait(Primary, Case.Com1), Writes1,
                                              ProbePort(Secondary, 0x03, 1), FirstWait(Secondary, Case.Com2), Writes2}));
  EXPECT_EQ(Platform.Com1.Divisor(), 12);
  EXPECT_EQ(Platform.Com2.Divisor(), 12);

  Platform.Bus.ClearTrace();
  EXPECT_EQ(Send(Text), UINTN{Text.size()});
  EXPECT_TRACE(Platform.Bus.Accesses(), BurstsPolling(Text, !GivenUp(Case.Com1), !GivenUp(Case.Com2)));
  ExpectTextOnTheLines(Platform, Text);
}

INSTANTIATE_TEST_SUITE_P(Initialise, StuckAtInitialisationTest,
                         ::testing::Values(InitialisationCase{"Com2Stuck", Line::Working, Line::Stuck},
                                           InitialisationCase{"Com1Stuck", Line::Stuck, Line::Working},
                                           InitialisationCase{"BothStuck", Line::Stuck, Line::Stuck},
                                           InitialisationCase{"Com2BusyWithinTheBound", Line::Working,
                                                              Line::BusyWithinBound}),
                         RowName{});

// ---- while text is written, the ports already programmed ----

struct WriteCase {
  const char *Name;
  Line Com1;
  Line Com2;
  bool FlushFirst;  // the first wait is a flush's, then the text follows
};

class StuckWhileWritingTest : public SerialTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(StuckWhileWritingTest, TheOtherPortGetsEveryByteAtFullSpeed) {
  const WriteCase &Case = GetParam();
  Make(Platform.Com1, Case.Com1);
  Make(Platform.Com2, Case.Com2);
  const bool Poll1 = !GivenUp(Case.Com1);
  const bool Poll2 = !GivenUp(Case.Com2);

  Trace Expected;
  if (Case.FlushFirst) {
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<const UINT8 *>(Text.data()), 0), UINTN{0});
    Expected = Join({FirstWait(Primary, Case.Com1), FirstWait(Secondary, Case.Com2), BurstsPolling(Text, Poll1, Poll2)});
  } else {
    // The first burst carries the first waits; the later ones poll only the ports not given up.
    Expected = Join({{In8(Primary + Uart::Iir)}, FirstWait(Primary, Case.Com1), FirstWait(Secondary, Case.Com2),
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
