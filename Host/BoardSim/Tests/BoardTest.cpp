// SPDX-License-Identifier: MIT
// Whole boards, run in-process as the program runs them: the driver loaded fresh on each, its
// port accesses held against the hardware contract in order, the annotated lines read as the
// datasheets name the registers, and the serial text, diagnostic codes, service calls and
// error level that came out.
#include "BoardSimTest.h"

#include "Report.h"

#include <gmock/gmock.h>

#include <regex>

using namespace BoardSimTests;
using ::testing::ElementsAre;

namespace {

const std::vector<BoardSim::PostMessage> Messages = {
    {{0xA001, 5, 0x5A, u"S1234", u"NMI button ", u"pressed"}, 1},
    {{0xB002, 2, 0x01, u"W0042", u"Fan ", u"slow"}, 2},
};

std::vector<std::string> Lines(const BoardSim::RunResult &Run, size_t Phase) {
  std::vector<std::string> Texts;
  for (const BoardSim::AnnotatedAccess &Line : Run.Accesses) {
    if (Line.Phase == Phase) {
      Texts.push_back(BoardSim::TraceLine(Line));
    }
  }
  return Texts;
}

// The assertion line of the contract; its line number is the driver's own.
const std::regex NotFoundLine(R"(ASSERT \[JorvNmiButtonDxe\] JorvRegisterPostMessageDxeLib\.cpp\([1-9][0-9]*\): IsMessageFound\r\n)");

// COM1 already routed and running 9600 8N1: the Super I/O is only probed, COM1 only probed, COM2
// (which the chipset decodes: the driver routes nothing here) programmed. Every line as the trace
// prints it.
TEST(Board, Com1ActiveAndProgrammedLeavesItAloneAndProgramsCom2) {
  const BoardSim::RunResult Run = RunWith(
      {"--cmos", "0x6f=0x06", "--sio-activate", "com1=0x01", "--sio-base", "com1=0x3F8", "--chipset-decode", "com2",
       "--com1", "lcr=0x03,divisor=12", "--com2", "programmed"});
  EXPECT_EQ(Run.StartStatus, EFI_SUCCESS);
  EXPECT_THAT(
      Lines(Run, 0),
      ElementsAre("out8 0x0070 <- 0x7A   CMOS: select register 0x7A (error level byte 0)",
                  "in8  0x0071 -> 0x00   CMOS 0x7A error level byte 0: 0x00",
                  "out8 0x0070 <- 0x7B   CMOS: select register 0x7B (error level byte 1)",
                  "in8  0x0071 -> 0x00   CMOS 0x7B error level byte 1: 0x00",
                  "out8 0x0070 <- 0x7C   CMOS: select register 0x7C (error level byte 2)",
                  "in8  0x0071 -> 0x00   CMOS 0x7C error level byte 2: 0x00",
                  "out8 0x0070 <- 0x7D   CMOS: select register 0x7D (error level byte 3)",
                  "in8  0x0071 -> 0x00   CMOS 0x7D error level byte 3: 0x00, error level 0x00000000",
                  "out8 0x004E <- 0x07   Super I/O: select register 0x07 (logical device)",
                  "out8 0x004F <- 0x03   Super I/O logical device: 3 (COM1 serial port)",
                  "out8 0x004E <- 0x30   Super I/O: select register 0x30 (activate)",
                  "in8  0x004F -> 0x01   Super I/O device 3 activate: active",
                  "out8 0x004E <- 0x07   Super I/O: select register 0x07 (logical device)",
                  "out8 0x004F <- 0x02   Super I/O logical device: 2 (COM2 serial port)",
                  "out8 0x004E <- 0x30   Super I/O: select register 0x30 (activate)",
                  "in8  0x004F -> 0x00   Super I/O device 2 activate: inactive",
                  "out8 0x0070 <- 0x6F   CMOS: select register 0x6F (serial settings)",
                  "in8  0x0071 -> 0x06   CMOS 0x6F serial settings: 0x06, bits 2-1 select 9600 baud",
                  "in8  0x03FB -> 0x03   COM1 LCR: 8N1, DLAB off",
                  "in8  0x03FB -> 0x03   COM1 LCR: 8N1, DLAB off",
                  "out8 0x03FB <- 0x83   COM1 LCR: 8N1, DLAB on",
                  "in8  0x03F9 -> 0x00   COM1 DLM: divisor high byte 0x00",
                  "in8  0x03F8 -> 0x0C   COM1 DLL: divisor low byte 0x0C, divisor 12, 9600 baud",
                  "in8  0x03FB -> 0x83   COM1 LCR: 8N1, DLAB on",
                  "out8 0x03FB <- 0x03   COM1 LCR: 8N1, DLAB off",
                  "in8  0x02FB -> 0x03   COM2 LCR: 8N1, DLAB off",
                  "in8  0x02FB -> 0x03   COM2 LCR: 8N1, DLAB off",
                  "out8 0x02FB <- 0x83   COM2 LCR: 8N1, DLAB on",
                  "in8  0x02F9 -> 0x00   COM2 DLM: divisor high byte 0x00",
                  "in8  0x02F8 -> 0x01   COM2 DLL: divisor low byte 0x01, divisor 1, 115200 baud",
                  "in8  0x02FB -> 0x83   COM2 LCR: 8N1, DLAB on",
                  "out8 0x02FB <- 0x03   COM2 LCR: 8N1, DLAB off",
                  "in8  0x02FD -> 0x60   COM2 LSR: transmitter empty",
                  "out8 0x02FB <- 0x80   COM2 LCR: 5N1, DLAB on",
                  "out8 0x02F9 <- 0x00   COM2 DLM: divisor high byte 0x00",
                  "out8 0x02F8 <- 0x0C   COM2 DLL: divisor low byte 0x0C, divisor 12, 9600 baud",
                  "out8 0x02FB <- 0x03   COM2 LCR: 8N1, DLAB off",
                  "out8 0x02FA <- 0x00   COM2 FCR: FIFOs off",
                  "out8 0x02FA <- 0x01   COM2 FCR: FIFO enable, receive trigger 1 byte",
                  "out8 0x02F9 <- 0x00   COM2 IER: interrupts off",
                  "out8 0x02FC <- 0x00   COM2 MCR: DTR, RTS, OUT1, OUT2 off"));
  EXPECT_EQ(Run.Com1, "");
  EXPECT_EQ(Run.Com2, "");
  EXPECT_TRUE(Run.DiagnosticCodes.empty());
  EXPECT_EQ(Run.Breakpoints, 0u);
  EXPECT_EQ(Run.ErrorLevel, 0u);
  EXPECT_EQ(Run.Com2After.Divisor, 12);
  EXPECT_EQ(Run.Com2After.Lcr, 0x03);
}

// Each port programmed for the rate CMOS selects, one because its line format differs, one
// because its divisor does, the first after waiting out a busy transmitter; the level comes from
// CMOS, least significant byte at 0x7A.
struct RateCase {
  const char *Name;
  UINT8 Settings;
  UINT16 Divisor;
};

class BoardRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(BoardRate, BothPortsProgrammedInContractOrder) {
  const std::string Cmos = "0x6f=" + std::to_string(GetParam().Settings);
  const BoardSim::RunResult Run = RunWith({"--cmos", Cmos, "--cmos", "0x7a=0x42", "--cmos", "0x7d=0x80", "--com1",
                                           "programmed,lcr=0x07,busy=2", "--com2", "programmed,divisor=3", "--chipset-decode",
                                           "com1,com2"});
  EXPECT_SAME_TRACE(AccessesOf(Run, 0),
                    Join({ErrorLevelLookup(0x42, 0x00, 0x00, 0x80), SuperIoProbe(0x00, 0x00), SuperIoRouting(),
                          CmosRead(CmosSerialSettings, GetParam().Settings), ProbePort(Primary, 0x07, 1),
                          ProgramPort(Primary, GetParam().Divisor, {0x00, 0x00}), ProbePort(Secondary, 0x03, 3),
                          ProgramPort(Secondary, GetParam().Divisor)}));
  EXPECT_EQ(Run.ErrorLevel, 0x80000042u);
  EXPECT_EQ(Run.Com1After.Divisor, GetParam().Divisor);
  EXPECT_EQ(Run.Com2After.Divisor, GetParam().Divisor);
  EXPECT_EQ(Run.Com2After.Lcr, 0x03);
}

INSTANTIATE_TEST_SUITE_P(Cmos, BoardRate,
                         ::testing::Values(RateCase{"Bits00Select115200", 0xF9, 1}, RateCase{"Bits01Select57600", 0x02, 2},
                                           RateCase{"Bits10Select19200", 0x04, 6}, RateCase{"Bits11Select9600", 0xFE, 12}),
                         [](const ::testing::TestParamInfo<RateCase> &Info) { return std::string(Info.param.Name); });

// No Super I/O answers (the chipset decodes both UARTs), so both activate registers read 0xFF and
// the whole routing table goes out unheard; the hand-off HOB settles the level, so CMOS 0x7A..0x7D is never read. A message ID
// the table lacks ends in the assertion line on both ports, the diagnostic code and a breakpoint.
TEST(Board, NoSuperIoHandOffLevelAndAMissingMessage) {
  const BoardSim::RunResult Run = RunWith(
      {"--no-sio", "--chipset-decode", "com1,com2", "--com1", "programmed", "--com2", "programmed", "--debugger",
       "--hob-error-level", "0x80000000", "--cmos", "0x7a=0xFF", "--report", "0xBEEF"}, &Messages);
  EXPECT_EQ(Run.StartStatus, EFI_SUCCESS);
  EXPECT_SAME_TRACE(AccessesOf(Run, 0), Join({SuperIoProbe(0xFF, 0xFF), SuperIoRouting(), CmosRead(CmosSerialSettings, 0x00),
                                              ProbePort(Primary, 0x03, 1), ProbePort(Secondary, 0x03, 1)}));
  EXPECT_EQ(Run.Accesses[3].Meaning, "Super I/O device 3 activate: 0xFF, not 0x01: counts as inactive");

  ASSERT_TRUE(std::regex_match(Run.Com1, NotFoundLine)) << Run.Com1;
  EXPECT_EQ(Run.Com2, Run.Com1);
  EXPECT_SAME_TRACE(AccessesOf(Run, 1), Join({Bursts(Run.Com1), AssertionCode()}));
  EXPECT_EQ(Run.Accesses.back().Meaning, "diagnostic code 0xD2, assertion failed");
  EXPECT_EQ(Run.DiagnosticCodes, std::vector<UINT32>{0xD2});
  EXPECT_EQ(Run.Breakpoints, 1u);
  EXPECT_THAT(CallsOf(Run, 1), ElementsAre("LocateProtocol(B233061C-A140-43BF-B127-22D93AA602A7, null) -> Success",
                                           "GetMessageTable() -> Success, 2 entries"));
  EXPECT_TRUE(Run.Registrations.empty());
  ASSERT_EQ(Run.Actions.size(), 1u);
  EXPECT_EQ(Run.Actions[0].Result, "Success");
  EXPECT_EQ(Run.Phases[1].Name, "ReportPostMessage(0x0000BEEF)");
  EXPECT_EQ(Run.ErrorLevel, 0x80000000u);
}

// A type-5 message: both strings composed, handed over with the entry's type, ID and attribute
// and two zeros, then released, the message first.
TEST(Board, TransientMessageIsRegisteredAndReleased) {
  const BoardSim::RunResult Run = RunWith({"--report", "0xA001", "--report", "0xB002"}, &Messages);
  EXPECT_THAT(CallsOf(Run, 1),
              ElementsAre("LocateProtocol(B233061C-A140-43BF-B127-22D93AA602A7, null) -> Success",
                          "GetMessageTable() -> Success, 2 entries",
                          "AllocatePool(EfiBootServicesData, 58) -> Success",  // 24 + 16 + 12 + 6
                          "AllocatePool(EfiBootServicesData, 18) -> Success",
                          "AddPostMessage(5, 0x0000A001, \"S1234\", \"S1234: NMI button pressed\", 0x0, 0x0, 0x5A) -> Success",
                          "FreePool(block 0) -> Success", "FreePool(block 1) -> Success"));
  // Any other type leaves both strings to the service.
  EXPECT_THAT(CallsOf(Run, 2),
              ElementsAre("LocateProtocol(B233061C-A140-43BF-B127-22D93AA602A7, null) -> Success",
                          "GetMessageTable() -> Success, 2 entries",
                          "AllocatePool(EfiBootServicesData, 38) -> Success",  // 10 + 10 + 12 + 6
                          "AllocatePool(EfiBootServicesData, 18) -> Success",
                          "AddPostMessage(2, 0x0000B002, \"W0042\", \"W0042: Fan slow\", 0x0, 0x0, 0x01) -> Success"));
  ASSERT_EQ(Run.Registrations.size(), 2u);
  EXPECT_EQ(Run.Registrations[0].Phase, 1u);
  const Sim::PostMessageService::Registration &Made = Run.Registrations[0].Made;
  EXPECT_EQ(Made.MessageType, 5u);
  EXPECT_EQ(Made.MessageId, 0xA001u);
  EXPECT_EQ(Made.IdFound, u"S1234");
  EXPECT_EQ(Made.MessageFound, u"S1234: NMI button pressed");
  EXPECT_EQ(Made.Reserved1, 0u);
  EXPECT_EQ(Made.Reserved2, 0u);
  EXPECT_EQ(Made.Attribute, 0x5A);
  EXPECT_TRUE(AccessesOf(Run, 1).empty());
  EXPECT_EQ(Run.Com1, "");
  EXPECT_TRUE(Run.UnexpectedCalls.empty());
}

// Started above TPL_CALLBACK the lookup stays pending: no CMOS error-level read, level 0.
TEST(Board, StartAtNotifyLeavesTheLookupPending) {
  const BoardSim::RunResult Run = RunWith({"--tpl", "notify", "--cmos", "0x7a=0x42", "--cmos", "0x6f=0x06", "--chipset-decode",
                                           "com1,com2", "--com1", "programmed", "--com2", "programmed"});
  EXPECT_SAME_TRACE(AccessesOf(Run, 0), Join({SuperIoProbe(0x00, 0x00), SuperIoRouting(), CmosRead(CmosSerialSettings, 0x06),
                                              ProbePort(Primary, 0x03, 1), ProgramPort(Primary, 12), ProbePort(Secondary, 0x03, 1),
                                              ProgramPort(Secondary, 12)}));
  EXPECT_THAT(CallsOf(Run, 0),
              ElementsAre("InstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341) -> Success",
                          "RaiseTPL(31) -> 16", "RestoreTPL(16)",
                          "LocateProtocol(7CF2676E-401B-41C7-847D-9466AFB8CC35, null) -> Not Found",
                          "InstallMultipleProtocolInterfaces(new handle, 7CF2676E-401B-41C7-847D-9466AFB8CC35) -> Success"));
  EXPECT_EQ(Run.ErrorLevel, 0u);
}

// A failing NMI-button installation: the start returns its status, the debug-mask protocol is
// taken off the image handle again, and nothing can be called afterwards.
TEST(Board, FailedInstallationFailsTheStartAndSaysWhy) {
  const BoardSim::RunResult Run =
      RunWith({"--fail", "InstallMultipleProtocolInterfaces:nmi-button", "--get-info", "--get-debug-mask"});
  EXPECT_EQ(Run.StartStatus, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Run.StartFailure,
            "the driver's start returned Out of Resources (0x8000000000000009), the status of "
            "InstallMultipleProtocolInterfaces(new handle, 7CF2676E-401B-41C7-847D-9466AFB8CC35) -> Out of Resources");
  EXPECT_EQ(CallsOf(Run, 0).back(),
            "UninstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341) -> Success");
  ASSERT_EQ(Run.Actions.size(), 2u);
  EXPECT_FALSE(Run.Actions[0].Made);
  EXPECT_EQ(Run.Actions[0].Result, "not called: the NMI-button protocol is not installed");
  EXPECT_FALSE(Run.Actions[1].Made);
  EXPECT_EQ(Run.Actions[1].Result, "not called: the debug-mask protocol is not on the image handle");
  EXPECT_EQ(Run.ErrorLevel, 0u);  // read through the instance the driver offered
}

// The debug-mask protocol keeps the low 32 bits; GetDebugMask writes them zero-extended.
TEST(Board, DebugMaskCallsChangeAndReportTheLevel) {
  const BoardSim::RunResult Run = RunWith({"--set-debug-mask", "0xFFFFFFFF00000040", "--get-debug-mask", "--get-info"});
  ASSERT_EQ(Run.Actions.size(), 3u);
  EXPECT_EQ(Run.Actions[0].Result, "Success");
  EXPECT_EQ(Run.Actions[1].Result, "Success, 0x0000000000000040");
  EXPECT_EQ(Run.Actions[2].Result, "0x01000000");
  EXPECT_EQ(Run.ErrorLevel, 0x40u);
  EXPECT_TRUE(CallsOf(Run, 1).empty());
  EXPECT_TRUE(AccessesOf(Run, 1).empty());
}

// LCR 0x83 (DLAB left set) with the selected divisor counts as initialised: only the probe, which
// leaves DLAB clear (COM1 is the chipset's: the driver, finding COM2 active, routes nothing). A port whose FIFOs are off meets no text: there is none to send here.
TEST(Board, DlabLeftSetWithTheRightDivisorCountsAsInitialised) {
  const BoardSim::RunResult Run =
      RunWith({"--cmos", "0x6f=0x06", "--sio-activate", "com2=0x01", "--sio-base", "com2=0x2F8", "--chipset-decode",
               "com1", "--com1", "lcr=0x83,divisor=12,fifo=off", "--com2", "programmed"});
  EXPECT_SAME_TRACE(AccessesOf(Run, 0),
                    Join({ErrorLevelLookup(), SuperIoProbe(0x00, 0x01), CmosRead(CmosSerialSettings, 0x06), ProbePort(Primary, 0x83, 12),
                          ProbePort(Secondary, 0x03, 1), ProgramPort(Secondary, 12)}));
  EXPECT_EQ(Run.Accesses[18].Meaning, "COM1 LCR: 8N1, DLAB on");
  EXPECT_EQ(Run.Accesses[21].Meaning, "COM1 DLM: divisor high byte 0x00");  // DLAB already on at the first read
  EXPECT_EQ(Run.Com1After.Lcr, 0x03);
  EXPECT_FALSE(Run.Com1After.FifoEnabled);
}

}  // namespace
