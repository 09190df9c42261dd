// SPDX-License-Identifier: MIT
// The simulated devices answer as the hardware does; the driver's tests stand on them.
#include "Support/PlatformTest.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace Sim;
using ::testing::HasSubstr;

namespace {

// Drives the simulated devices through Platform.Bus and checks both what a port returns and what
// the device object reports. In and Out are 8-bit bus accesses and so land in the bus's trace as
// well. The fixture lets the chipset decode the UARTs, so its UART tests need no Super I/O setup,
// while the SuperIoDecodeTest cases build a SimPlatform of their own to vary the decoding. The
// PortAccessTest and TraceCompareTest cases use no platform and check how accesses are printed,
// matched and compared.
class DeviceModelTest : public PlatformTest {
 protected:
  // The UART parts on their own: decoded at their bases, whatever the Super I/O holds.
  DeviceModelTest() { Platform.DecodeUartsByChipset(); }
  UINT8 In(UINT16 Port) { return static_cast<UINT8>(Platform.Bus.Read(Port, 8)); }
  void Out(UINT16 Port, UINT8 Value) { Platform.Bus.Write(Port, 8, Value); }
};

constexpr UINT16 Com1Base = 0x3F8;
// Several names share a port: the register reached depends on the direction (Iir is read, Fcr
// written) or on bit 7 of Lcr (Thr or Dll, Ier or Dlm).
constexpr UINT16 Thr = Com1Base + 0, Dll = Com1Base + 0, Ier = Com1Base + 1, Dlm = Com1Base + 1;
constexpr UINT16 Iir = Com1Base + 2, Fcr = Com1Base + 2, Lcr = Com1Base + 3, Lsr = Com1Base + 5;

TEST_F(DeviceModelTest, UartDlabSwitchesOffsetsZeroAndOneToTheDivisorLatch) {
  // The two halves differ so that swapped latch bytes would show: Dll reads the low 0x02 and Dlm
  // the high 0x01.
  Platform.Com1.SetDivisor(0x0102);
  // Bit 7 of 0x83 is DLAB. The 0x03 below it is the line format that the port starts with.
  Out(Lcr, 0x83);
  EXPECT_EQ(In(Dll), 0x02);
  EXPECT_EQ(In(Dlm), 0x01);
  Out(Dll, 0x0C);
  Out(Dlm, 0x00);
  EXPECT_EQ(Platform.Com1.Divisor(), 12);
  EXPECT_EQ(Com1(), "") << "a divisor latch write is not a transmitted byte";
  EXPECT_EQ(Platform.Com1.Ier(), 0x00) << "a divisor latch write does not reach IER";

  // Clearing DLAB gives the same two ports back to the data register and IER. The divisor has to
  // survive this, so it is checked again at the end.
  Out(Lcr, 0x03);
  Out(Thr, 'A');
  Out(Ier, 0x05);
  EXPECT_EQ(Com1(), "A");
  EXPECT_EQ(Platform.Com1.Ier(), 0x05);
  EXPECT_EQ(In(Ier), 0x05);
  EXPECT_EQ(In(Thr), 0x00) << "nothing is ever received";
  EXPECT_EQ(Platform.Com1.Divisor(), 12);
}

TEST_F(DeviceModelTest, UartStartsAsFirmwareLeavesARunningPort) {
  EXPECT_EQ(In(Lcr), 0x03);
  // 0xC1 is bits 7 and 6, FIFOs enabled, plus bit 0, which when set means that no interrupt is
  // pending.
  EXPECT_EQ(In(Iir), 0xC1);
  EXPECT_EQ(Platform.Com1.Divisor(), 1);
  EXPECT_EQ(Platform.Com1.Mcr(), 0x00);
  EXPECT_EQ(In(Lsr), Uart16550::LsrReady);
}

// A row pairs a byte written to FCR with the value left in IIR after masking with 0xC0. Bit 0
// alone decides it: 0x07 gives 0xC0, 0x06 gives 0x00.
struct FcrCase {
  const char *Name;
  UINT8 Fcr;
  UINT8 IirFifoBits;
};

// Lets googletest show a failing row by its name instead of its raw bytes.
void PrintTo(const FcrCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

class UartFcrTest : public DeviceModelTest, public ::testing::WithParamInterface<FcrCase> {};

TEST_P(UartFcrTest, FifoEnableBitShowsInIirBits7And6) {
  Out(Fcr, GetParam().Fcr);
  EXPECT_EQ(In(Iir) & 0xC0, GetParam().IirFifoBits);
  EXPECT_EQ(In(Iir) & 0x3F, 0x01) << "no interrupt pending";
  // FCR shares its port with IIR and cannot be read back there, so the written byte is taken from
  // the model.
  EXPECT_EQ(Platform.Com1.LastFcr(), GetParam().Fcr);
}

INSTANTIATE_TEST_SUITE_P(Rows, UartFcrTest,
                         ::testing::Values(FcrCase{"Disabled", 0x00, 0x00}, FcrCase{"Enabled", 0x01, 0xC0},
                                           FcrCase{"EnabledWithResets", 0x07, 0xC0},
                                           FcrCase{"ResetsWithoutEnable", 0x06, 0x00}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DeviceModelTest, UartLsrStaysBusyForTheGivenPollsThenIsReady) {
  // Reading LSR has a side effect: each read uses up one held poll. Three reads return the given
  // 0x20, later ones 0x60, and LsrReads counts all five.
  Platform.Com1.HoldBusy(3, 0x20);
  EXPECT_EQ(In(Lsr), 0x20);
  EXPECT_EQ(In(Lsr), 0x20);
  EXPECT_EQ(In(Lsr), 0x20);
  EXPECT_EQ(In(Lsr), 0x60);
  EXPECT_EQ(In(Lsr), 0x60);
  EXPECT_EQ(Platform.Com1.LsrReads(), 5u);
  EXPECT_EQ(Platform.Com2.LsrReads(), 0u);
}

TEST_F(DeviceModelTest, EachUartCapturesItsOwnBytes) {
  // The writes are interleaved so that a buffer shared by both UARTs would show up as the wrong
  // string.
  Out(0x3F8, 'a');
  Out(0x2F8, 'b');
  Out(0x3F8, 'c');
  EXPECT_EQ(Com1(), "ac");
  EXPECT_EQ(Com2(), "b");
}

TEST_F(DeviceModelTest, CmosIndexThenDataIgnoringTheNmiBit) {
  Platform.Rtc.Set(0x6F, 0x06);
  Out(0x70, 0x6F);
  EXPECT_EQ(In(0x71), 0x06);
  // The port receives 0xEF. Bit 7 masks the NMI and is no part of the index, so 0x6F stays
  // selected.
  Out(0x70, 0x80 | 0x6F);
  EXPECT_EQ(In(0x71), 0x06);
  // The index stays latched after a data read, so this write reaches 0x6F without selecting it
  // again.
  Out(0x71, 0x42);
  EXPECT_EQ(Platform.Rtc.Get(0x6F), 0x42);
  Out(0x70, 0x7A);
  EXPECT_EQ(In(0x71), 0x00);
}

TEST_F(DeviceModelTest, SuperIoRegistersBelongToTheSelectedLogicalDevice) {
  Platform.Sio.SetRegister(0x02, 0x30, 0x81);
  // Port 0x4E takes a register index and port 0x4F its data. Register 0x07 selects the logical
  // device, so index 0x30 then means device 3's register, which is still 0x00 although device 2's
  // was preset to 0x81.
  Out(0x4E, 0x07);
  Out(0x4F, 0x03);
  Out(0x4E, 0x30);
  EXPECT_EQ(In(0x4F), 0x00) << "unset registers read 0";
  Out(0x4F, 0x01);
  EXPECT_EQ(Platform.Sio.Register(0x03, 0x30), 0x01);
  EXPECT_EQ(Platform.Sio.Register(0x02, 0x30), 0x81);

  Out(0x4E, 0x07);
  Out(0x4F, 0x02);
  // The index is still 0x07, so this reads back the device number just written.
  EXPECT_EQ(In(0x4F), 0x02);
  EXPECT_EQ(Platform.Sio.SelectedDevice(), 0x02);
  Out(0x4E, 0x30);
  EXPECT_EQ(In(0x4F), 0x81);
}

TEST_F(DeviceModelTest, WithoutSuperIoItsPortsFloatAndWritesGoNowhere) {
  Platform.RemoveSuperIo();
  Out(0x4E, 0x07);
  Out(0x4F, 0x03);
  Out(0x4E, 0x30);
  EXPECT_EQ(In(0x4F), 0xFF);
  // The write of 0x03 was recorded on the bus but reached no device, so the selection stays 0x00.
  EXPECT_EQ(Platform.Sio.SelectedDevice(), 0x00);
  EXPECT_TRACE(Platform.Bus.Accesses(), Out8(0x4E, 0x07), Out8(0x4F, 0x03), Out8(0x4E, 0x30), In8(0x4F, 0xFF));
}

TEST_F(DeviceModelTest, UnmappedPortsReadAllOnesAtEachWidth) {
  EXPECT_EQ(Platform.Bus.Read(0x402, 8), 0xFFu);
  EXPECT_EQ(Platform.Bus.Read(0x402, 16), 0xFFFFu);
  EXPECT_EQ(Platform.Bus.Read(0xCFC, 32), 0xFFFFFFFFu);
  Platform.Bus.Write(0x80, 8, 0x55);
  const Trace &Recorded = Platform.Bus.Accesses();
  // Three reads and one write: accesses that no device decodes enter the trace too.
  ASSERT_EQ(Recorded.size(), 4u);
  EXPECT_EQ(Recorded[1].Value, 0xFFFFu);
  EXPECT_EQ(Recorded[1].Width, 16);
  EXPECT_EQ(Recorded[2].Value, 0xFFFFFFFFu);
  EXPECT_EQ(Describe(Recorded[3]), "out8 0x0080 <- 0x55");
}

TEST_F(DeviceModelTest, DiagnosticPortsRecordWhatIsWritten) {
  Platform.Bus.Write(0xCB0, 8, 0xD2);
  Platform.Bus.Write(0xE8, 32, 0x4C6F6F70);
  EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>{0xD2});
  // A 32-bit write is kept as one value, not as four bytes.
  EXPECT_EQ(Platform.LoopMarker.Values(), std::vector<UINT32>{0x4C6F6F70});
}

TEST_F(DeviceModelTest, ObserverSeesEachAccessAfterItIsRecorded) {
  std::vector<size_t> SizesSeen;
  Platform.Bus.Observer = [&](const PortAccess &Access) {
    SizesSeen.push_back(Platform.Bus.Accesses().size());
    if (Access.Port == Lsr) {
      // The first read already has its value when this runs, so the effect shows on the second.
      // HoldBusy without a second argument makes that read return 0x00.
      Platform.Com1.HoldBusy(1);  // the next poll finds the transmitter busy again
    }
  };
  In(Lsr);
  EXPECT_EQ(In(Lsr), 0x00);
  EXPECT_EQ(SizesSeen, (std::vector<size_t>{1, 2}));
}

TEST(PortAccessTest, DescribesAccessesAsTheContractReads) {
  EXPECT_EQ(Describe(Out8(0x4E, 0x07)), "out8 0x004E <- 0x07");
  EXPECT_EQ(Describe(In8(0x3FD, 0x60)), "in8  0x03FD -> 0x60");
  EXPECT_EQ(Describe(In8(0x3FD)), "in8  0x03FD -> ??");
  EXPECT_EQ(Describe(Out16(0x402, 0x1234)), "out16 0x0402 <- 0x1234");
  EXPECT_EQ(Describe(In16(0x402)), "in16  0x0402 -> ??");
  EXPECT_EQ(Describe(Out32(0xE8, 0x4C6F6F70)), "out32 0x00E8 <- 0x4C6F6F70");
}

TEST(PortAccessTest, AnExpectedReadOfAnyValueMatchesEveryValueButNothingElse) {
  EXPECT_EQ(In8(0x4F, 0x12), In8(0x4F));
  EXPECT_NE(In8(0x4F, 0x12), In8(0x4F, 0x13));
  // The expected side is the any-value form in these three, yet each differs from the access in
  // one other property: port, then width, then direction.
  EXPECT_NE(In8(0x4F, 0x12), In8(0x4E));
  EXPECT_NE(In16(0x4F), In8(0x4F));
  EXPECT_NE(Out8(0x4F, 0x12), In8(0x4F));
}

TEST(TraceCompareTest, MatchingTracesGiveNoMessage) {
  // An empty message means that the traces match; the read of 0x03 is accepted by the any-value
  // read.
  EXPECT_EQ(CompareTraces({Out8(0x4E, 0x07), In8(0x4F, 0x03)}, {Out8(0x4E, 0x07), In8(0x4F)}), "");
  EXPECT_EQ(CompareTraces({}, {}), "");
}

TEST(TraceCompareTest, MessageMarksTheFirstDifferenceAndGivesBothLengths) {
  // Accesses count from 0. Access 0 agrees, access 1 reads 0xFF against 0x01, and the actual trace
  // is also one longer, so there are two differences of which one may be marked.
  const std::string Message =
      CompareTraces({Out8(0x4E, 0x07), In8(0x4F, 0xFF), Out8(0x4E, 0x30)}, {Out8(0x4E, 0x07), In8(0x4F, 0x01)});
  EXPECT_THAT(Message, HasSubstr("differ at access 1"));
  EXPECT_THAT(Message, HasSubstr("actual 3"));
  EXPECT_THAT(Message, HasSubstr("expected 2"));
  std::vector<std::string> Marked;
  std::istringstream Lines(Message);
  for (std::string Line; std::getline(Lines, Line);) {
    // With position 0, rfind can match at the start of the line and nowhere else, which makes it a
    // prefix test.
    if (Line.rfind(">>", 0) == 0) {
      Marked.push_back(Line);
    }
  }
  // ASSERT ends the test here on a wrong count, since Marked[0] below needs an element.
  ASSERT_EQ(Marked.size(), 1u) << Message;
  EXPECT_THAT(Marked[0], HasSubstr("in8  0x004F -> 0xFF"));
  EXPECT_THAT(Marked[0], HasSubstr("in8  0x004F -> 0x01"));
  EXPECT_THAT(Message, HasSubstr("out8 0x004E <- 0x30")) << "the extra access is shown";
}

TEST(TraceCompareTest, AMissingTailIsTheFirstDifference) {
  const std::string Message = CompareTraces({Out8(0x70, 0x6F)}, {Out8(0x70, 0x6F), In8(0x71)});
  // Index 1 lies past the end of the one-access actual trace, so the absent side is shown as
  // (none).
  EXPECT_THAT(Message, HasSubstr("differ at access 1"));
  EXPECT_THAT(Message, HasSubstr("(none)"));
}

}  // namespace

namespace {

// A fresh PC: COM1 is the Super I/O's logical device 3, routed to 0x3F8 out of reset but off. It
// answers where and while the chip's registers route and activate it, and nowhere after.
TEST(SuperIoDecodeTest, UartAnswersOnlyWhereAndWhileItsDeviceIsActive) {
  SimPlatform Platform;
  const auto Out = [&Platform](UINT16 Port, UINT8 Value) { Platform.Bus.Write(Port, 8, Value); };
  const auto In = [&Platform](UINT16 Port) { return Platform.Bus.Read(Port, 8); };
  // The index must go out before the data, because port 0x4F acts on the register indexed last.
  const auto Set = [&Out](UINT8 Index, UINT8 Value) {
    Out(0x4E, Index);
    Out(0x4F, Value);
  };
  // 0x3FB is the LCR at base + 3. A decoded UART answers 0x03 there, which tells it apart from a
  // floating 0xFF.
  EXPECT_EQ(In(0x3FB), 0xFFu) << "not activated: the port floats";
  Out(0x3F8, 'a');

  // Device 3 has to be selected first, since the registers set next belong to the selected device.
  // 0x03 and 0xE8 route it to 0x3E8.
  Set(0x07, 0x03);
  Set(0x60, 0x03);
  Set(0x61, 0xE8);
  Set(0x30, 0x01);
  EXPECT_EQ(In(0x3FB), 0xFFu) << "routed elsewhere: 0x3F8 floats";
  EXPECT_EQ(In(0x3EB), 0x03u) << "its LCR at the routed base";
  Out(0x3E8, 'b');

  // The low byte changes while the device is active, and 'c' arrives at 0x3F8 without another
  // activation.
  Set(0x61, 0xF8);
  Out(0x3F8, 'c');
  Set(0x30, 0x00);
  EXPECT_EQ(In(0x3FB), 0xFFu) << "deactivated: the port floats again";
  Out(0x3F8, 'd');
  EXPECT_TRUE(Platform.Sio.Deactivated(0x03));
  EXPECT_EQ(Platform.Com1.Transmitted(), "bc");
  EXPECT_EQ(Platform.Com2.Transmitted(), "") << "COM2's device was never activated";

  std::vector<bool> Decoded;
  // The range spans both bases and leaves out 0x4E and 0x4F. In order it holds the LCR read, 'a'
  // and the second LCR read, all floating; then the read at 0x3EB, 'b' and 'c', decoded; then the
  // last LCR read and 'd', floating.
  for (const PortAccess &Access : Platform.Bus.AccessesIn(0x3E8, 0x3FF)) {
    Decoded.push_back(Access.Decoded);
  }
  EXPECT_EQ(Decoded, (std::vector<bool>{false, false, false, true, true, true, false, false}));
}

// A UART the chipset decodes answers at its base from reset, whatever the Super I/O holds.
TEST(SuperIoDecodeTest, ChipsetDecodedUartAnswersFromReset) {
  SimPlatform Platform{ChipsetDecodedUarts()};
  EXPECT_EQ(Platform.Bus.Read(0x2FB, 8), 0x03u);
  Platform.Bus.Write(0x3F8, 8, 'x');
  EXPECT_EQ(Platform.Com1.Transmitted(), "x");
}

}  // namespace
