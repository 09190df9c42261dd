// SPDX-License-Identifier: MIT
// The board hook routes both serial devices through the Super I/O unless either already decodes.
#include "SerialTest.h"

using namespace SerialTraces;

namespace {

using ::PrintTo;

// Runs PlatformHookSerialPortInitialize against the simulated platform and compares the bus
// accesses it leaves with traces built by SuperIoProbe and SuperIoRouting. The parameterized test
// presets the activate registers of logical devices 3 and 2 before the hook runs. The two plain
// tests then check the register contents after routing and the run with the Super I/O removed.
struct RoutingCase {
  const char *Name;
  UINT8 Device3Activate;
  UINT8 Device2Activate;
  bool Routes;
};

class SuperIoRoutingTest : public SerialTest, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(SuperIoRoutingTest, ProbesBothDevicesThenRoutesUnlessOneIsActive) {
  const RoutingCase &Case = GetParam();
  // Presets must leave no accesses behind, because the comparison below covers the whole trace.
  Platform.Sio.SetRegister(0x03, 0x30, Case.Device3Activate);
  Platform.Sio.SetRegister(0x02, 0x30, Case.Device2Activate);

  EXPECT_EQ(PlatformHookSerialPortInitialize(), RETURN_STATUS{0});

  // The probe is expected in every row. For {0x01, 0x00} an empty Trace is joined to it, so any
  // routing access after the probe fails the test.
  EXPECT_TRACE(Platform.Bus.Accesses(),
               Join({SuperIoProbe(Case.Device3Activate, Case.Device2Activate), Case.Routes ? SuperIoRouting() : Trace{}}));
}

// Only the whole byte 0x01 counts as active.
INSTANTIATE_TEST_SUITE_P(ActivateRegister, SuperIoRoutingTest,
                         ::testing::Values(RoutingCase{"BothInactive", 0x00, 0x00, true},
                                           RoutingCase{"Device3Active", 0x01, 0x00, false},
                                           RoutingCase{"Device3ActiveWhateverDevice2Reads", 0x01, 0xFF, false},
                                           RoutingCase{"Device2ActiveOnly", 0x00, 0x01, false},
                                           RoutingCase{"Device2ActiveDevice3Reads81", 0x81, 0x01, false},
                                           RoutingCase{"Device3Reads81", 0x81, 0x00, true},
                                           RoutingCase{"Device2Reads81", 0x00, 0x81, true},
                                           RoutingCase{"BothReadFF", 0xFF, 0xFF, true}),
                         RowName{});

TEST_F(SerialTest, RoutingLeavesCom1AndCom2DecodingAtTheirLegacyResources) {
  EXPECT_EQ(PlatformHookSerialPortInitialize(), RETURN_STATUS{0});

  const Sim::SuperIo &Sio = Platform.Sio;
  // The I/O base is split into a high byte at 0x60 and a low byte at 0x61: 0x03 and 0xF8 give
  // 0x3F8 for device 3, 0x02 and 0xF8 give 0x2F8 for device 2.
  EXPECT_EQ(Sio.Register(0x03, 0x60), 0x03);
  EXPECT_EQ(Sio.Register(0x03, 0x61), 0xF8);
  EXPECT_EQ(Sio.Register(0x03, 0x70), 0x04);
  EXPECT_EQ(Sio.Register(0x03, 0x30), 0x01);
  EXPECT_EQ(Sio.Register(0x02, 0x60), 0x02);
  EXPECT_EQ(Sio.Register(0x02, 0x61), 0xF8);
  EXPECT_EQ(Sio.Register(0x02, 0x70), 0x03);
  EXPECT_EQ(Sio.Register(0x02, 0x30), 0x01);
}

// Nothing is read back, so a board without a Super I/O gets the whole table and still succeeds.
TEST_F(SerialTest, NoSuperIoAnsweringGetsTheWholeTableAndSucceeds) {
  Platform.RemoveSuperIo();

  EXPECT_EQ(PlatformHookSerialPortInitialize(), RETURN_STATUS{0});

  // Absent ports read 0xFF, which is not 0x01, so both devices count as inactive.
  EXPECT_TRACE(Platform.Bus.Accesses(), Join({SuperIoProbe(0xFF, 0xFF), SuperIoRouting()}));
}

}  // namespace
