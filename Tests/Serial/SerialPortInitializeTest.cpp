// SPDX-License-Identifier: MIT
// SerialPortInitialize: Super I/O routing, one CMOS read for the baud rate, then each port probed
// and, unless it already runs with the selected settings, programmed; the primary port first.
#include "SerialTest.h"

using namespace SerialTraces;

namespace {

using ::PrintTo;

// The top bit of the 64-bit status marks an error and the low bits carry the code, here 7, device
// error. The rows whose module has no serial base expect it.
constexpr RETURN_STATUS DeviceError = 0x8000000000000007;
constexpr RETURN_STATUS HookError = 0x8000000000000015;  // what the failing test hook returns

// Earlier firmware left both ports at 300 baud, even parity, FIFOs off, interrupts and modem
// control lines on: nothing matches, so everything must be programmed.
void LeaveUnlikeTheConsole(Sim::Uart16550 &Port) {
  // 0x1B is 8 data bits and one stop bit with parity enabled (bit 3) and even (bit 4), so it
  // differs from 0x03 in bits the probe does compare.
  Port.SetLcr(0x1B);
  // 0x0180 is 384, and 115200 / 384 = 300. Its high byte is nonzero while the divisors 1, 2, 6 and
  // 12 have a zero one, so both bytes have to be written for the later check to pass.
  Port.SetDivisor(0x0180);
  Port.SetFifoEnabled(false);
  Port.SetIer(0x0F);
  Port.SetMcr(0x0B);
}

// Checks the registers' end state, which complements the trace: the trace shows what was written
// in which order, this shows what the port holds afterwards. The scoped message tells which of the
// two ports failed, as both go through the same checks.
void ExpectConsoleSettings(const Sim::Uart16550 &Port, UINT16 Divisor) {
  SCOPED_TRACE(testing::Message() << "UART at 0x" << std::hex << Port.Base());
  EXPECT_EQ(Port.Lcr(), 0x03);  // 8N1, DLAB clear
  EXPECT_EQ(Port.Divisor(), Divisor);
  EXPECT_TRUE(Port.FifoEnabled());
  EXPECT_EQ(Port.LastFcr(), 0x01);  // the FIFO reset bits are never written
  EXPECT_EQ(Port.Ier(), 0x00);
  EXPECT_EQ(Port.Mcr(), 0x00);
}

// ---- baud rate from CMOS 0x6F bits 2 and 1 ----

struct BaudCase {
  const char *Name;
  UINT8 Cmos6F;
  // 115200 divided by the selected rate, for example 115200 / 19200 = 6.
  UINT16 Divisor;
};

class BaudSelectionTest : public SerialTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(BaudSelectionTest, ProgramsBothPortsPrimaryFirst) {
  const BaudCase &Case = GetParam();
  // Has to be set before the call, since the rate is read once and then used for both ports.
  Platform.Rtc.Set(0x6F, Case.Cmos6F);
  LeaveUnlikeTheConsole(Platform.Com1);
  LeaveUnlikeTheConsole(Platform.Com2);

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});

  // The values given to ProbePort are what its reads return, so 0x1B and 0x0180 must stay in step
  // with LeaveUnlikeTheConsole.
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({
                                            SuperIoProbe(0x00, 0x00),
                                            SuperIoRouting(),
                                            CmosRead(0x6F, Case.Cmos6F),
                                            ProbePort(Primary, 0x1B, 0x0180),
                                            ProgramPort(Primary, Case.Divisor),
                                            ProbePort(Secondary, 0x1B, 0x0180),
                                            ProgramPort(Secondary, Case.Divisor),
                                        }));
  ExpectConsoleSettings(Platform.Com1, Case.Divisor);
  ExpectConsoleSettings(Platform.Com2, Case.Divisor);
  // The divisor's low byte shares its port address with the transmit register and only DLAB tells
  // them apart. A divisor byte written with DLAB clear would show up here as a character sent.
  EXPECT_EQ(Com1(), "");
  EXPECT_EQ(Com2(), "");
}

// Only Cmos6F & 0x06 counts: 0xFD & 0x06 = 0x04 gives divisor 6, just as plain 0x04 does. The last
// four rows set bits 7 to 3 as well, and bit 0 in the first three of them, so a comparison of the
// whole byte would fail.
INSTANTIATE_TEST_SUITE_P(Cmos6F, BaudSelectionTest,
                         ::testing::Values(BaudCase{"Is00For115200", 0x00, 1}, BaudCase{"Is02For57600", 0x02, 2},
                                           BaudCase{"Is04For19200", 0x04, 6}, BaudCase{"Is06For9600", 0x06, 12},
                                           // the other bits are ignored
                                           BaudCase{"IsF9For115200", 0xF9, 1}, BaudCase{"IsFBFor57600", 0xFB, 2},
                                           BaudCase{"IsFDFor19200", 0xFD, 6}, BaudCase{"IsFEFor9600", 0xFE, 12}),
                         RowName{});

// ---- each port decided on its own, at 19200 baud (divisor 6) ----

struct PortState {
  UINT8 Lcr;
  UINT16 Divisor;
  // The expected decision, not a state of the port: true when the probe must be followed by
  // programming. Lcr and Divisor are what the probe finds.
  bool Programmed;
};

struct DecisionCase {
  const char *Name;
  PortState Com1;
  PortState Com2;
};

class PortDecisionTest : public SerialTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(PortDecisionTest, ProgramsOnlyAPortNotRunningWithTheSelectedSettings) {
  const DecisionCase &Case = GetParam();
  Platform.Rtc.Set(0x6F, 0x04);
  // FIFOs, IER and MCR take no part in the decision: a skipped port keeps them as they are.
  for (Sim::Uart16550 *Port : {&Platform.Com1, &Platform.Com2}) {
    // These three values are the opposite of what programming leaves (FIFOs on, IER and MCR zero),
    // so a port that was wrongly programmed, or wrongly skipped, can be told by its registers as
    // well as by the trace.
    Port->SetFifoEnabled(false);
    Port->SetIer(0x0F);
    Port->SetMcr(0x0B);
  }
  // LeftAs sets only the line control and the divisor, so the FIFO, IER and MCR values from the
  // loop stay in place.
  LeftAs(Platform.Com1, Case.Com1.Lcr, Case.Com1.Divisor);
  LeftAs(Platform.Com2, Case.Com2.Lcr, Case.Com2.Divisor);

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});

  // An empty Trace adds no accesses, so for a skipped port the next expected access after its
  // probe is the other port's probe, or the end of the sequence.
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({
                                            SuperIoProbe(0x00, 0x00),
                                            SuperIoRouting(),
                                            CmosRead(0x6F, 0x04),
                                            ProbePort(Primary, Case.Com1.Lcr, Case.Com1.Divisor),
                                            Case.Com1.Programmed ? ProgramPort(Primary, 6) : Trace{},
                                            ProbePort(Secondary, Case.Com2.Lcr, Case.Com2.Divisor),
                                            Case.Com2.Programmed ? ProgramPort(Secondary, 6) : Trace{},
                                        }));
  const std::pair<const Sim::Uart16550 *, PortState> Ports[] = {{&Platform.Com1, Case.Com1}, {&Platform.Com2, Case.Com2}};
  for (const auto &[Port, Before] : Ports) {
    if (Before.Programmed) {
      ExpectConsoleSettings(*Port, 6);
    } else {
      SCOPED_TRACE(testing::Message() << "skipped UART at 0x" << std::hex << Port->Base());
      // Only DLAB is masked off: 0x83 becomes 0x03, but 0x43 stays 0x43, so a skipped port keeps
      // its break bit.
      EXPECT_EQ(Port->Lcr(), Before.Lcr & 0x7F);  // the probe leaves DLAB clear
      // The literal holds because a row may expect a skip only with divisor 6, the selected one; a
      // new row with Programmed false has to keep to that.
      EXPECT_EQ(Port->Divisor(), 6);
      EXPECT_FALSE(Port->FifoEnabled());
      EXPECT_EQ(Port->Ier(), 0x0F);
      EXPECT_EQ(Port->Mcr(), 0x0B);
    }
  }
}

// The line format is compared in the low six bits: 0x83 and 0x43 both reduce to 0x03 and count as
// running, while 0x07 (two stop bits) and 0x1B (even parity) do not. Divisor 0x0106 has the low
// byte 6, so it would pass for 19200 baud if the high byte were ignored.
INSTANTIATE_TEST_SUITE_P(
    Probe, PortDecisionTest,
    ::testing::Values(DecisionCase{"BothRunningAreOnlyProbed", {0x03, 6, false}, {0x03, 6, false}},
                      DecisionCase{"PrimaryRunningSecondaryAt115200", {0x03, 6, false}, {0x03, 1, true}},
                      DecisionCase{"SecondaryRunningPrimaryAt9600", {0x03, 12, true}, {0x03, 6, false}},
                      // bits 7 and 6 of LCR are not compared
                      DecisionCase{"DlabLeftSetCountsAsRunning", {0x83, 6, false}, {0x83, 6, false}},
                      DecisionCase{"BreakBitIsNotCompared", {0x43, 6, false}, {0x03, 6, false}},
                      DecisionCase{"OtherLineFormatIsProgrammed", {0x07, 6, true}, {0x1B, 6, true}},
                      // the whole divisor is compared, not its low byte
                      DecisionCase{"DivisorHighByteDiffers", {0x03, 0x0106, true}, {0x03, 6, false}}),
    RowName{});

// ---- a transmitter still busy is waited for before the port is reprogrammed ----

struct BusyCase {
  const char *Name;
  // The LSR value read while the port is held busy. It must lack 0x20 or 0x40, or the first read
  // would already end the wait and the expected trace would not match.
  UINT8 BusyLsr;
};

class BusyLineTest : public SerialTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyLineTest, PollsLsrUntilThreAndTemtAreBothSet) {
  const UINT8 Busy = GetParam().BusyLsr;
  // Divisor 12 differs from the 1 that CMOS value 0x00 selects, so both ports need programming. A
  // port already at divisor 1 would be skipped, and its LSR not polled at all.
  LeftAs(Platform.Com1, 0x03, 12);
  LeftAs(Platform.Com2, 0x03, 12);
  // Different counts, three reads and one, show that each port is waited for by its own status and
  // just before its own programming.
  Platform.Com1.HoldBusy(3, Busy);
  Platform.Com2.HoldBusy(1, Busy);

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});

  // The list given to ProgramPort holds just the busy reads; the ready read that ends the wait is
  // part of ProgramPort's own sequence.
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({
                                            SuperIoProbe(0x00, 0x00),
                                            SuperIoRouting(),
                                            CmosRead(0x6F, 0x00),
                                            ProbePort(Primary, 0x03, 12),
                                            ProgramPort(Primary, 1, {Busy, Busy, Busy}),
                                            ProbePort(Secondary, 0x03, 12),
                                            ProgramPort(Secondary, 1, {Busy}),
                                        }));
}

// THRE is 0x20 and TEMT is 0x40. A driver content with either bit would stop too early in the
// second or the third row; the wait before a write's burst differs, as TEMT alone ends it.
INSTANTIATE_TEST_SUITE_P(Lsr, BusyLineTest,
                         ::testing::Values(BusyCase{"NeitherBit", 0x00}, BusyCase{"HoldingRegisterEmptyOnly", 0x20},
                                           BusyCase{"TransmitterEmptyOnly", 0x40}),
                         RowName{});

// ---- the Super I/O step never stops initialisation ----

struct SuperIoCase {
  const char *Name;
  bool Present;
  // Value of register 0x30, the activate register, in logical device 2. It plays no part when
  // Present is false.
  UINT8 Device2Activate;
};

class SuperIoThenUartsTest : public SerialTest, public ::testing::WithParamInterface<SuperIoCase> {};

TEST_P(SuperIoThenUartsTest, GoesOnToTheUarts) {
  const SuperIoCase &Case = GetParam();
  if (Case.Present) {
    Platform.Sio.SetRegister(0x02, 0x30, Case.Device2Activate);
  } else {
    Platform.RemoveSuperIo();
  }
  // Both ports are left at 9600 baud so that the expected trace runs through programming, which
  // shows that the UART work is complete whatever the Super I/O step found.
  LeftAs(Platform.Com1, 0x03, 12);
  LeftAs(Platform.Com2, 0x03, 12);

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});

  // Routing is left out only when device 2 reads exactly 0x01. An absent Super I/O reads 0xFF,
  // which is not 0x01, so the routing accesses are still expected then.
  const bool Routes = !Case.Present || Case.Device2Activate != 0x01;
  // Device 3 is not set by any row, so a present chip reads 0x00 there.
  const UINT8 Device3 = Case.Present ? 0x00 : 0xFF;
  const UINT8 Device2 = Case.Present ? Case.Device2Activate : 0xFF;
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({
                                            SuperIoProbe(Device3, Device2),
                                            Routes ? SuperIoRouting() : Trace{},
                                            CmosRead(0x6F, 0x00),
                                            ProbePort(Primary, 0x03, 12),
                                            ProgramPort(Primary, 1),
                                            ProbePort(Secondary, 0x03, 12),
                                            ProgramPort(Secondary, 1),
                                        }));
}

INSTANTIATE_TEST_SUITE_P(SuperIo, SuperIoThenUartsTest,
                         ::testing::Values(SuperIoCase{"AlreadyActive", true, 0x01},
                                           SuperIoCase{"NotAnswering", false, 0x00}),
                         RowName{});

// ---- the two ways initialisation stops, and DebugOutputInitialize passing the status on ----

struct VariantCase {
  const char *Name;
  const char *Variant;
  const char *Entry;
  RETURN_STATUS Status;
  // A function rather than a Trace, so a row only names its sequence and the trace is built when
  // the test runs.
  Trace (*Expected)();
};

Trace NoAccess() { return {}; }
// Ends before the CMOS read: without a serial base the rate is not even looked up.
Trace SuperIoOnly() { return Join({SuperIoProbe(0x00, 0x00), SuperIoRouting()}); }
Trace BothPortsProgrammed() {
  return Join({SuperIoProbe(0x00, 0x00), SuperIoRouting(), CmosRead(0x6F, 0x00), ProbePort(Primary, 0x03, 12),
               ProgramPort(Primary, 1), ProbePort(Secondary, 0x03, 12), ProgramPort(Secondary, 1)});
}

// Built on SerialFixture, not SerialTest, because SerialTest loads the regular module as a member,
// while here each row loads the build it names.
class InitializeStatusTest : public SerialFixture, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(InitializeStatusTest, ReturnsTheStatusAfterExactlyTheseAccesses) {
  const VariantCase &Case = GetParam();
  // Leaves both ports in need of programming, so a start that failed to stop where expected would
  // add CMOS and UART accesses to the trace.
  LeftAs(Platform.Com1, 0x03, 12);
  LeftAs(Platform.Com2, 0x03, 12);
  const Sim::LoadedModule Module{Case.Variant};

  // The entry is looked up by name in the row's module, so the same body covers
  // SerialPortInitialize and DebugOutputInitialize.
  EXPECT_EQ(Module.Function<RETURN_STATUS(VOID)>(Case.Entry)(), Case.Status);

  EXPECT_TRACE(Platform.Bus.Accesses(), Case.Expected());
}

// Each stopping variant is run through both entries with the same expected status and accesses, so
// DebugOutputInitialize may neither replace the status nor touch a port of its own. The last row
// does the same for success.
INSTANTIATE_TEST_SUITE_P(
    Variant, InitializeStatusTest,
    ::testing::Values(
        // the failing board hook's own status, before any CMOS or UART access
        VariantCase{"HookErrorStopsSerialPortInitialize", "JorvNmiButtonDxe_HookFails", "SerialPortInitialize",
                    HookError, NoAccess},
        VariantCase{"HookErrorStopsDebugOutputInitialize", "JorvNmiButtonDxe_HookFails", "DebugOutputInitialize",
                    HookError, NoAccess},
        // no serial base: the Super I/O is routed, then nothing more
        VariantCase{"NoBaseStopsSerialPortInitialize", "JorvNmiButtonDxe_NoSerialBase", "SerialPortInitialize",
                    DeviceError, SuperIoOnly},
        VariantCase{"NoBaseStopsDebugOutputInitialize", "JorvNmiButtonDxe_NoSerialBase", "DebugOutputInitialize",
                    DeviceError, SuperIoOnly},
        VariantCase{"DebugOutputInitializeIsSerialPortInitialize", "JorvNmiButtonDxe", "DebugOutputInitialize",
                    RETURN_STATUS{0}, BothPortsProgrammed}),
    RowName{});

}  // namespace
