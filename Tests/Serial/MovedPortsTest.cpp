// SPDX-License-Identifier: MIT
// A build that moves both UARTs (JORV_SERIAL_REGISTER_BASE, JORV_SERIAL_SECONDARY_REGISTER_BASE),
// with a board hook that has nothing to route: every UART access, the FIFO check included, goes
// to the moved ports, and none to 0x3F8 or 0x2F8.
#include "SerialTest.h"

using namespace SerialTraces;

namespace {

constexpr UINT16 MovedPrimary = 0x3E8;
constexpr UINT16 MovedSecondary = 0x2E8;

class MovedPortsTest : public SerialFixture {
 protected:
  MovedPortsTest() {
    Platform.Bus.Attach(Com3);
    Platform.Bus.Attach(Com4);
  }
  ~MovedPortsTest() override {
    Platform.Bus.Detach(Com4);
    Platform.Bus.Detach(Com3);
  }

  void ExpectNothingAtTheLegacyPorts() {
    EXPECT_TRUE(Platform.Bus.AccessesIn(Primary, Primary + 7).empty());
    EXPECT_TRUE(Platform.Bus.AccessesIn(Secondary, Secondary + 7).empty());
    EXPECT_EQ(Platform.Com1.Transmitted(), "");
    EXPECT_EQ(Platform.Com2.Transmitted(), "");
  }

  Sim::Uart16550 Com3{MovedPrimary};
  Sim::Uart16550 Com4{MovedSecondary};
  Sim::LoadedModule Module{"JorvNmiButtonDxe_MovedPorts"};
  decltype(&::SerialPortInitialize) SerialPortInitialize = JORV_FN(Module, SerialPortInitialize);
  decltype(&::SerialPortWrite) SerialPortWrite = JORV_FN(Module, SerialPortWrite);
};

TEST_F(MovedPortsTest, InitializeProgramsTheMovedPortsPrimaryFirst) {
  Platform.Rtc.Set(0x6F, 0x06);  // 9600 baud: divisor 12
  LeftAs(Com3, 0x1B, 1);
  LeftAs(Com4, 0x03, 1);

  EXPECT_EQ(SerialPortInitialize(), RETURN_STATUS{0});

  EXPECT_TRACE(Platform.Bus.Accesses(), Join({
                                            CmosRead(0x6F, 0x06),
                                            ProbePort(MovedPrimary, 0x1B, 1),
                                            ProgramPort(MovedPrimary, 12),
                                            ProbePort(MovedSecondary, 0x03, 1),
                                            ProgramPort(MovedSecondary, 12),
                                        }));
  EXPECT_EQ(Com3.Divisor(), 12);
  EXPECT_EQ(Com4.Divisor(), 12);
  ExpectNothingAtTheLegacyPorts();
}

TEST_F(MovedPortsTest, WriteChecksTheMovedPrimarysFifosAndSendsOnBoth) {
  const std::string Text = "moved";
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<const UINT8 *>(Text.data()), Text.size()), Text.size());

  Trace Expected{In8(MovedPrimary + Uart::Iir), In8(MovedPrimary + Uart::Lsr), In8(MovedSecondary + Uart::Lsr)};
  for (const char Byte : Text) {
    Expected.push_back(Out8(MovedPrimary + Uart::Thr, static_cast<UINT8>(Byte)));
    Expected.push_back(Out8(MovedSecondary + Uart::Thr, static_cast<UINT8>(Byte)));
  }
  EXPECT_TRACE(Platform.Bus.Accesses(), Expected);
  EXPECT_EQ(Com3.Transmitted(), Text);
  EXPECT_EQ(Com4.Transmitted(), Text);
  ExpectNothingAtTheLegacyPorts();
}

// The FIFO check is the moved primary's: with its FIFOs off nothing is sent, whatever the
// legacy port at 0x3F8 would say.
TEST_F(MovedPortsTest, WriteStopsWhenTheMovedPrimaryHasNoFifos) {
  Com3.SetFifoEnabled(false);
  const std::string Text = "x";
  EXPECT_EQ(SerialPortWrite(reinterpret_cast<const UINT8 *>(Text.data()), Text.size()), 0u);
  EXPECT_TRACE(Platform.Bus.Accesses(), In8(MovedPrimary + Uart::Iir));
  ExpectNothingAtTheLegacyPorts();
}

}  // namespace
