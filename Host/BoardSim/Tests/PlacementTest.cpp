// SPDX-License-Identifier: MIT
// Boards that decode their UARTs and their Super I/O elsewhere: the placement options, a Super
// I/O that answers only after its entry key, the trace's meanings at the moved ports, the report
// naming each port where it is, and the worked example of another board run end to end.
#include "BoardSimTest.h"

#include "JsonReader.h"
#include "Report.h"
#include "TraceAnnotator.h"

#include <gmock/gmock.h>

#include <regex>

using namespace BoardSimTests;

namespace {

// The source line number in the parentheses may be any positive number, so an edit that moves the
// assertion in the library does not break the tests. It is used with regex_match, which takes the
// whole text: a second copy of the line, or a missing CR LF, fails.
const std::regex NotFoundLine(R"(ASSERT \[JorvNmiButtonDxe\] JorvRegisterPostMessageDxeLib\.cpp\([1-9][0-9]*\): IsMessageFound\r\n)");

// ---- the options ----

TEST(Placement, OptionsPlaceTheUartsAndTheSuperIo) {
  // The options mix both spellings, "--com1 VALUE" and "--com2=VALUE", and both number bases:
  // decimal 744 is 0x2E8. One value may carry placement and UART state together, as COM1's base
  // and divisor do here, though they end up in different parts of the setup.
  const BoardSim::ParsedOptions Parsed = BoardSim::ParseOptions(
      {"--com1", "base=0x3E8,divisor=12", "--com2=base=744", "--sio-ports", "0x2E,0x2F", "--sio-key", "0x5A,0xA5,0x5A"});
  ASSERT_EQ(Parsed.Error, "");
  const Sim::Placement &Where = Parsed.Values.Setup.Where;
  EXPECT_EQ(Where.Com1Base, 0x3E8);
  EXPECT_EQ(Where.Com2Base, 0x2E8);
  EXPECT_EQ(Where.SuperIoIndex, 0x2E);
  EXPECT_EQ(Where.SuperIoData, 0x2F);
  // The key is an ordered sequence in which a byte may occur twice, so it is compared as a whole
  // vector.
  EXPECT_EQ(Where.SuperIoEntryKey, (std::vector<UINT8>{0x5A, 0xA5, 0x5A}));
  EXPECT_EQ(Parsed.Values.Setup.Com1.Divisor, 12);
}

TEST(Placement, NothingGivenIsWhereAPcHasThem) {
  // Where refers to a data member inside the returned temporary, which keeps that whole temporary
  // alive as long as the reference. An accessor function in this chain would end that and leave
  // the reference dangling.
  const Sim::Placement &Where = BoardSim::ParseOptions({}).Values.Setup.Where;
  EXPECT_EQ(Where.Com1Base, 0x3F8);
  EXPECT_EQ(Where.Com2Base, 0x2F8);
  EXPECT_EQ(Where.SuperIoIndex, 0x4E);
  EXPECT_EQ(Where.SuperIoData, 0x4F);
  EXPECT_TRUE(Where.SuperIoEntryKey.empty());
}

// One option list that must be refused. Name also becomes the test's name suffix, so it has to be
// unique in the suite and made of letters, digits or underscores. Error is compared in full, so
// rewording a message means changing its case too.
struct BadPlacementCase {
  const char *Name;
  std::vector<std::string> Arguments;
  const char *Error;
  // GoogleTest calls this to show the parameter; without it a failure would print the struct's raw
  // bytes.
  friend void PrintTo(const BadPlacementCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class BadPlacement : public ::testing::TestWithParam<BadPlacementCase> {};

TEST_P(BadPlacement, IsRefusedWithAClearError) {
  EXPECT_EQ(BoardSim::ParseOptions(GetParam().Arguments).Error, GetParam().Error);
}

// Overlap ranges are inclusive. A UART at 0xFFF8 ends at 0xFFFF, while an exclusive end would be
// 0x10000, which wraps to 0 in 16 bits and would hide the overlap. Similarly 0x3FD is refused as
// an index port because it lies inside 0x3F8..0x3FF, and "0x2E,46" because decimal 46 is 0x2E. The
// last three cases refuse UART state left by earlier firmware when nothing routed the port: the
// device is inactive, or active but still at base 0x0000, or there is no Super I/O and no chipset
// decode.
INSTANTIATE_TEST_SUITE_P(
    Options, BadPlacement,
    ::testing::Values(
        BadPlacementCase{"BaseNotAMultipleOf8", {"--com2", "base=0x2EC"},
                         "--com2 base 0x2EC is not a UART's base: its 8 registers start at a non-zero multiple of 8"},
        BadPlacementCase{"BaseZero", {"--com1", "base=0"},
                         "--com1 base 0 is not a UART's base: its 8 registers start at a non-zero multiple of 8"},
        BadPlacementCase{"BasePast16Bits", {"--com1", "base=0x10000"}, "--com1 base \"0x10000\" does not fit 16 bits"},
        // The last base that fits: its registers end at the top of the port space.
        BadPlacementCase{"BothUartsAtTheTop", {"--com1", "base=0xFFF8", "--com2", "base=0xFFF8"},
                         "COM1 at 0xFFF8..0xFFFF overlaps COM2 at 0xFFF8..0xFFFF"},
        BadPlacementCase{"Com2OnCom1", {"--com2", "base=0x3F8"}, "COM1 at 0x03F8..0x03FF overlaps COM2 at 0x03F8..0x03FF"},
        BadPlacementCase{"UartOnTheLoopMarker", {"--com1", "base=0xE8"},
                         "COM1 at 0x00E8..0x00EF overlaps the loop marker port at 0x00E8..0x00EB"},
        BadPlacementCase{"UartOnTheCmosPorts", {"--com2", "base=0x70"}, "COM2 at 0x0070..0x0077 overlaps CMOS at 0x0070..0x0071"},
        BadPlacementCase{"SuperIoInsideAUart", {"--sio-ports", "0x3FD,0x2E"},
                         "COM1 at 0x03F8..0x03FF overlaps the Super I/O index port at 0x03FD"},
        BadPlacementCase{"SuperIoOnTheDiagnosticPort", {"--sio-ports", "0x2E,0xCB0"},
                         "the diagnostic code port at 0x0CB0 overlaps the Super I/O data port at 0x0CB0"},
        BadPlacementCase{"SuperIoOnePort", {"--sio-ports", "0x2E"}, "--sio-ports wants INDEX,DATA, for example 0x2E,0x2F"},
        BadPlacementCase{"SuperIoThreePorts", {"--sio-ports", "0x2E,0x2F,0x30"},
                         "--sio-ports wants INDEX,DATA, for example 0x2E,0x2F"},
        BadPlacementCase{"SuperIoSamePortTwice", {"--sio-ports", "0x2E,46"},
                         "--sio-ports: the index and the data port are both 0x2E"},
        BadPlacementCase{"SuperIoPortNotANumber", {"--sio-ports", "0x2E,data"},
                         "Super I/O data port \"data\" is not a number"},
        BadPlacementCase{"KeyBytePast8Bits", {"--sio-key", "0x87,0x187"}, "Super I/O key byte \"0x187\" does not fit 8 bits"},
        BadPlacementCase{"KeyEmptyByte", {"--sio-key", "0x87,"}, "Super I/O key byte \"\" is not a number"},
        BadPlacementCase{"KeyTooLong", {"--sio-key", "1,2,3,4,5,6,7,8,9"},
                         "--sio-key has 9 bytes, more than the 8 a key may have"},
        BadPlacementCase{"KeyWithoutSuperIo", {"--no-sio", "--sio-key", "0x5A"},
                         "--sio-ports, --sio-key, --sio-exit-key or --sio-base and --no-sio contradict each other"},
        BadPlacementCase{"PortsWithoutSuperIo", {"--sio-ports", "0x2E,0x2F", "--no-sio"},
                         "--sio-ports, --sio-key, --sio-exit-key or --sio-base and --no-sio contradict each other"},
        BadPlacementCase{"BaseWithoutSuperIo", {"--no-sio", "--sio-base", "com1=0x3F8"},
                         "--sio-ports, --sio-key, --sio-exit-key or --sio-base and --no-sio contradict each other"},
        BadPlacementCase{"BaseOfNoSerialDevice", {"--sio-base", "com3=0x3E8"}, "--sio-base wants com1=BASE or com2=BASE"},
        BadPlacementCase{"DeviceBasePast16Bits", {"--sio-base", "com1=0x13F80"}, "Super I/O base \"0x13F80\" does not fit 16 bits"},
        BadPlacementCase{"ExitKeyWithoutEntryKey", {"--sio-exit-key", "0x55"},
                         "--sio-exit-key without --sio-key: a Super I/O without an entry key has no configuration mode "
                         "to leave"},
        // Earlier firmware programs only a UART something decodes before the driver runs.
        BadPlacementCase{"ProgrammedBehindAnInactiveDevice", {"--com1", "programmed"},
                         "--com1: earlier firmware cannot have programmed COM1 at 0x3F8, since nothing decoded it before "
                         "the driver ran: the Super I/O's device 3 (COM1) is inactive at hand-off (sio-activate "
                         "com1=0x01, with sio-base com1=0x3F8, says earlier firmware routed it)"},
        BadPlacementCase{"ProgrammedBehindADeviceAtItsResetBase",
                         {"--sio-activate", "com2=0x01", "--com2", "base=0x2E8,lcr=0x03"},
                         "--com2: earlier firmware cannot have programmed COM2 at 0x2E8, since nothing decoded it before "
                         "the driver ran: the Super I/O's device 2 (COM2) decodes 0x0000 at hand-off, not 0x2E8 "
                         "(sio-base com2=0x2E8)"},
        BadPlacementCase{"ProgrammedWithNothingToDecodeIt", {"--no-sio", "--com2", "fifo=on"},
                         "--com2: earlier firmware cannot have programmed COM2 at 0x2F8, since nothing decoded it before "
                         "the driver ran: there is no Super I/O and the chipset does not decode it (chipset-decode "
                         "com2)"}),
    [](const ::testing::TestParamInfo<BadPlacementCase> &Info) { return std::string(Info.param.Name); });

// Without a Super I/O its ports are free for a UART.
TEST(Placement, NoSuperIoFreesItsPorts) { EXPECT_EQ(BoardSim::ParseOptions({"--no-sio", "--com2", "base=0x48"}).Error, ""); }

// ---- the simulated Super I/O with an entry key ----

TEST(Placement, SuperIoAnswersOnlyAfterItsEntryKey) {
  // The key has two bytes. Register 0x30 of device 3 is then set directly, without going through
  // the ports, so a later read of 0x01 can be told from the 0xFF of a locked chip and from a
  // register still at zero.
  Sim::SuperIo Sio(0x2E, 0x2F, {0x5A, 0xA5});
  Sio.SetRegister(0x03, 0x30, 0x01);
  // The index port has two roles: while the chip is locked a byte written here is tried against
  // the key, and once it is open the byte selects a register.
  const auto Select = [&Sio](UINT8 Index) { Sio.Write(0x2E, 8, Index); };
  // Moving the ports replaces the usual pair: 0x4E and 0x4F must no longer be claimed.
  EXPECT_TRUE(Sio.Claims(0x2E));
  EXPECT_TRUE(Sio.Claims(0x2F));
  EXPECT_FALSE(Sio.Claims(0x4E));
  EXPECT_FALSE(Sio.Claims(0x4F));

  // Locked: the data port reads all ones and ignores writes, whatever the index port got.
  Select(0x07);
  Sio.Write(0x2F, 8, 0x03);
  Select(0x30);
  EXPECT_EQ(Sio.Read(0x2F, 8), 0xFFu);
  EXPECT_EQ(Sio.Read(0x2E, 8), 0xFFu);
  // The write of 0x03 above would have selected device 3 on an open chip; the device still being 0
  // shows that it was dropped, not just hidden from reads.
  EXPECT_EQ(Sio.SelectedDevice(), 0x00);
  // A wrong byte between the key's bytes starts it over; the first byte twice is still a start.
  for (const UINT8 Byte : std::vector<UINT8>{0x5A, 0x00, 0xA5, 0x5A, 0x5A}) {
    // Traced against the key 0x5A 0xA5: 0x5A matches one byte, 0x00 drops back to none, 0xA5 is no
    // start, 0x5A matches one again, and the second 0x5A counts as a new first byte. That leaves
    // one byte matched, so the 0xA5 after the loop completes the key.
    Select(Byte);
    // The cast makes the message show a number; a UINT8 would be streamed as a character.
    EXPECT_FALSE(Sio.Unlocked()) << "after " << unsigned(Byte);
  }
  Select(0xA5);
  // Everything below needs an open chip, so the test stops here if the key did not work.
  ASSERT_TRUE(Sio.Unlocked());

  // These are the same three writes that were ignored while locked. Now they select device 3 and
  // its register 0x30, and the read returns the 0x01 stored at the start.
  Select(0x07);
  Sio.Write(0x2F, 8, 0x03);
  Select(0x30);
  EXPECT_EQ(Sio.Read(0x2F, 8), 0x01u);
  Sio.Write(0x2F, 8, 0x00);
  // The value is looked up by device and register instead of being read back through the port,
  // which shows that the write landed in device 3.
  EXPECT_EQ(Sio.Register(0x03, 0x30), 0x00);
  // On an open chip the index port reads back the selected register, where it read 0xFF before.
  EXPECT_EQ(Sio.Read(0x2E, 8), 0x30u);
}

TEST(Placement, AnnotatorNamesTheMovedPortsAndTheKey) {
  // COM1's base is left at its default, so the last step below, a read of 0x3FD, must still be
  // named as COM1's.
  Sim::Placement Where;
  Where.Com2Base = 0x2E8;
  Where.SuperIoIndex = 0x2E;
  Where.SuperIoData = 0x2F;
  Where.SuperIoEntryKey = {0x5A, 0xA5};
  BoardSim::TraceAnnotator Annotator(Where);
  // Offset 0 of a UART is the transmit register or the divisor latch, depending on the line
  // control register. The annotator is told COM2's state first, so that the 0x41 written to 0x2E8
  // below can be named as the character 'A'.
  Annotator.AssumeUart(0x2E8, 0x03, 1);
  // The order matters, because a step's meaning depends on the ones before it. 0x07 written to
  // 0x2E breaks the key early on, but selects a register once the key is complete. The second 0x5A
  // in a row starts over at byte 1, which is why the next 0xA5 is byte 2 and opens the
  // configuration. The old ports 0x4E and 0x2F8 belong to no device here.
  const std::pair<Sim::PortAccess, const char *> Steps[] = {
      {In8(0x2F, 0xFF), "Super I/O data read before the entry key: no answer"},
      {Out8(0x2E, 0x5A), "Super I/O: entry key byte 1 of 2"},
      {Out8(0x2E, 0x07), "Super I/O: 0x07 is not the entry key's next byte, the key starts over"},
      {Out8(0x2E, 0x5A), "Super I/O: entry key byte 1 of 2"},
      {Out8(0x2E, 0x5A), "Super I/O: 0x5A is not the entry key's next byte, the key starts over at byte 1 of 2"},
      {Out8(0x2E, 0xA5), "Super I/O: entry key byte 2 of 2, configuration open"},
      {Out8(0x2E, 0x07), "Super I/O: select register 0x07 (logical device)"},
      {Out8(0x2F, 0x02), "Super I/O logical device: 2 (COM2 serial port)"},
      {Out8(0x4E, 0x07), BoardSim::NoDeviceMeaning},
      {Out8(0x2E8, 0x41), "COM2 THR: 'A'"},
      {In8(0x2ED, 0x60), "COM2 LSR: transmitter empty"},
      {Out8(0x2F8, 0x41), BoardSim::NoDeviceMeaning},
      {In8(0x3FD, 0x60), "COM1 LSR: transmitter empty"},
  };
  for (const auto &[Access, Meaning] : Steps) {
    // Annotate follows the key and the selected register as it goes, so it must be called once per
    // access and in order.
    EXPECT_EQ(Annotator.Annotate(Access), Meaning) << Sim::Describe(Access);
  }
}

// The default hook knows no key: on a board whose Super I/O wants one, it talks to ports that
// read all ones, so it finds both devices inactive and routes them, unheard.
TEST(Placement, AHookWithoutTheKeyIsNotHeard) {
  // COM1 is really active at hand-off, so a probe that got through would read 0x01 for it and not
  // the 0xFF expected below.
  const BoardSim::RunResult Run = RunWith({"--sio-key", "0x5A,0xA5", "--sio-activate", "com1=0x01"});
  const Trace Start = AccessesOf(Run, 0);
  // The slice below ends at access 36, and a shorter trace would put its iterators past the end.
  // The first 8 accesses are the error level's four CMOS bytes, a select and a read for each; the
  // probe takes the next 8 and the routing 20, for ten registers of two writes each.
  ASSERT_GE(Start.size(), 36u);
  EXPECT_SAME_TRACE(Trace(Start.begin() + 8, Start.begin() + 36),
                    Join({SuperIoProbe(0xFF, 0xFF), SuperIoRouting()}));
  // Accesses 8 and 9 are the probe's first two writes: 0x07 to the index port, which the locked
  // chip tries as a key byte, and the device number to the data port.
  EXPECT_EQ(Run.Accesses[8].Meaning, "Super I/O: 0x07 is not the entry key's next byte, the key starts over");
  EXPECT_EQ(Run.Accesses[9].Meaning, "Super I/O data write before the entry key: no answer");
}

// ---- the moved-ports build: what reached which port ----

size_t WritesTo(const BoardSim::RunResult &Run, UINT16 Port) {
  // Counts by port and direction alone, over all phases of the run. Divisor latch writes at a
  // UART's base therefore count along with the characters sent.
  size_t Writes = 0;
  for (const BoardSim::AnnotatedAccess &Line : Run.Accesses) {
    Writes += Line.Access.Port == Port && Line.Access.Dir == Sim::Direction::Out ? 1 : 0;
  }
  return Writes;
}

TEST(Placement, MovedPortsBuildOnABoardWithTheUartsThere) {
  // With an empty table no message can be found, so reporting 0xFFFF ends in the assertion line
  // that the test looks for on both ports.
  const std::vector<BoardSim::PostMessage> Table;
  // The board has no Super I/O and its chipset decodes both UARTs at the addresses this module
  // uses, so the module can reach them without any routing.
  const BoardSim::RunResult Run = RunWith({"--variant", "JorvNmiButtonDxe_MovedPorts", "--no-sio", "--chipset-decode",
                                           "com1,com2", "--com1", "base=0x3E8", "--com2", "base=0x2E8", "--report", "0xFFFF"},
                                          &Table);
  // Later checks take their byte count from this text, so the test goes no further if it is not
  // the expected line.
  ASSERT_TRUE(std::regex_match(Run.Com1, NotFoundLine)) << Run.Com1;
  EXPECT_EQ(Run.Com2, Run.Com1);
  EXPECT_EQ(Run.Com1Before.Base, 0x3E8);
  EXPECT_EQ(Run.Com2After.Base, 0x2E8);
  // Both counts are unsigned, so the sum is zero only when each of them is.
  EXPECT_EQ(WritesTo(Run, 0x3F8) + WritesTo(Run, 0x2F8), 0u);
  for (const BoardSim::AnnotatedAccess &Line : Run.Accesses) {
    // Reads are checked here as well as writes: a single access to a port without a device fails
    // the test.
    EXPECT_NE(Line.Meaning, BoardSim::NoDeviceMeaning) << Sim::Describe(Line.Access);
  }
  // The report is built in process from the run above, so its options have to name the same two
  // bases.
  const std::string Report = BoardSim::TextReport(BoardSim::ParseOptions({"--com1", "base=0x3E8", "--com2", "base=0x2E8"}).Values, Run, std::nullopt);
  // The size is measured, not fixed, because the line's length changes with the number of digits
  // in the assertion's source line number.
  const std::string Size = std::to_string(Run.Com1.size());
  for (const std::string &Line : std::vector<std::string>{"  COM1 0x3E8  LCR 0x03", "  COM2 0x2E8  LCR 0x03", "  COM1 (0x3E8): " + Size + " bytes\n",
        "  COM2 (0x2E8): the same " + Size + " bytes\n", "  COM1 (0x3E8): all " + Size + " bytes, ",
        "  COM2 (0x2E8): all " + Size + " bytes, "}) {
    EXPECT_NE(Report.find(Line), std::string::npos) << "missing: " << Line << "\n" << Report;
  }
  EXPECT_EQ(Report.find("0x3F8"), std::string::npos);
  EXPECT_EQ(Report.find("nothing on this board decodes"), std::string::npos);
}

// The same build on a PC's board: nothing reaches the UARTs there, and the report says where the
// bytes went instead of only "0 bytes".
TEST(Placement, MovedPortsBuildOnAPcBoardShowsWhereTheBytesWent) {
  // The board keeps its UARTs at the PC addresses while the module writes to 0x3E8 and 0x2E8, so
  // the mismatch lies entirely between the two.
  const ProgramRun Run = RunProgram({"--variant", "JorvNmiButtonDxe_MovedPorts", "--post-table",
                                     Example("post-messages.txt"), "--report", "0xFFFF"});
  ASSERT_EQ(Run.Status, 5) << Run.Err;  // the missing message's assertion halts the board
  EXPECT_NE(Run.Out.find("  COM1 (0x3F8): 0 bytes\n  COM2 (0x2F8): the same 0 bytes\n  Writes to ports nothing on "
                         "this board decodes"),
            std::string::npos)
      << Run.Out;
  // The second run has to differ from the first in its format alone: the counts read from its JSON
  // are also looked for in the first run's text.
  const ProgramRun Json = RunProgram({"--format", "json", "--variant", "JorvNmiButtonDxe_MovedPorts", "--post-table",
                                      Example("post-messages.txt"), "--report", "0xFFFF"});
  const std::optional<JsonValue> Read = JsonReader::Parse(Json.Out);
  ASSERT_TRUE(Read) << Json.Out;
  // The bytes at each moved THR, counted from the trace itself: the assertion line and the one
  // divisor-latch write of programming the port.
  std::map<double, double> Undecoded;
  // JSON numbers are read as doubles. Ports are small integers, which a double holds exactly, so
  // looking them up by value is reliable.
  for (const JsonValue &Each : (*Read)["undecoded_writes"].Items) {
    Undecoded[Each["port"].Number] = Each["writes"].Number;
  }
  double TraceWrites = 0;
  for (const JsonValue &Access : (*Read)["accesses"].Items) {
    TraceWrites += Access["port"].Number == 0x3E8 && Access["direction"].Text == "out" ? 1 : 0;
  }
  const std::string Line = (*Read)["serial"]["com1"].Text;
  EXPECT_EQ(Line, "");
  // A port missing from the map reads as 0 here and fails the comparison. The lower bound below is
  // needed too, since two zeros would also be equal.
  EXPECT_EQ(Undecoded[0x3E8], TraceWrites);
  EXPECT_EQ(Undecoded[0x2E8], TraceWrites);
  EXPECT_GE(TraceWrites, 81.0) << "the 81-byte assertion line went to 0x3E8";
  EXPECT_EQ(Undecoded.count(0x3F8), 0u);
  // The cast to int matters: std::to_string on a double would give "82.000000" where the report
  // prints "82".
  EXPECT_NE(Run.Out.find("    0x03E8: " + std::to_string(static_cast<int>(TraceWrites)) + " writes\n"), std::string::npos);
  // The placement describes the board, not the module, so it stays at 0x3F8 although the module
  // wrote elsewhere.
  EXPECT_EQ((*Read)["board"]["placement"]["com1_base"].Number, 0x3F8);
}

// ---- the worked example of another board ----

// Its hook opens the Super I/O at 0x2E with the key, probes and routes COM1 to 0x3F8 and COM2 to
// 0x2E8; the build-time error level leaves CMOS 0x7A..0x7D unread; both ports get the line.
TEST(Placement, ExampleBoardRunsAsTheReadmeShows) {
  const ProgramRun Run = RunProgram({"--variant", "JorvNmiButtonDxe_ExampleBoard", "--board",
                                     Example("example-board.txt"), "--report", "0xFFFF"});
  ASSERT_EQ(Run.Status, 5) << Run.Err;  // the missing message's assertion halts the board
  // Nothing decoded the UARTs before the hook routed them: they start as reset leaves them.
  for (const std::string Line : {
           "  Super I/O   at 0x2E/0x2F, entry key 0x5A 0xA5, exit key 0xAA, device 3 (COM1) activate 0x00 base 0x0000, "
           "device 2 (COM2) activate 0x00 base 0x0000\n",
           "  COM2 0x2E8  LCR 0x00 (5N1, DLAB off), divisor 0, no baud clock, FIFOs off",
           "  -- start --\n  out8 0x002E <- 0x5A   Super I/O: entry key byte 1 of 2\n"
           "  out8 0x002E <- 0xA5   Super I/O: entry key byte 2 of 2, configuration open\n",
           "  out8 0x002F <- 0xE8   Super I/O device 2 I/O base low byte: 0xE8, base 0x02E8\n",
           "  COM2 (0x2E8): the same 81 bytes\n",
           "  COM1 (0x3F8): all 81 bytes, 84.4 ms on the wire (now divisor 12, 9600 baud)\n",
           "  COM2 (0x2E8): all 81 bytes, 84.4 ms on the wire (now divisor 12, 9600 baud)\n",
           "\nStart: Success\n",
           "Verdict: the driver started and stopped at an assertion: \"ASSERT [JorvNmiButtonDxe] "
           "JorvRegisterPostMessageDxeLib.cpp(",
       }) {
    // The wire time follows from the line settings: divisor 12 gives 115200 / 12 = 9600 baud, and
    // 8 data bits with a start and a stop bit make 10 bits a byte, so 81 bytes take 810 / 9600 s,
    // or 84.4 ms. The output in the failure message is cut to 3000 characters to keep it readable.
    EXPECT_NE(Run.Out.find(Line), std::string::npos) << "missing: " << Line << "\n" << Run.Out.substr(0, 3000);
  }
  EXPECT_EQ(Run.Out.find("nothing on this board decodes"), std::string::npos);
  EXPECT_EQ(Run.Out.find("0x007A"), std::string::npos) << "a build-time level is final: CMOS is not read";

  // This second run reports no message, so the table can be empty and the run consists of the
  // start alone.
  const std::vector<BoardSim::PostMessage> Table;
  const BoardSim::RunResult InProcess =
      RunWith({"--variant", "JorvNmiButtonDxe_ExampleBoard", "--board", Example("example-board.txt")}, &Table);
  // One configuration register write: its index to 0x2E, then its value to 0x2F.
  const auto Sio = [](UINT8 Index, UINT8 Value) { return Trace{Out8(0x2E, Index), Out8(0x2F, Value)}; };
  // Device 3 gets base 0x03, 0xF8 (0x3F8) and interrupt 4, device 2 gets 0x02, 0xE8 (0x2E8) and
  // interrupt 3. Register 0x30 comes last for each, so a device is switched on only after its base
  // is complete.
  const Trace Route = Join({Sio(0x07, 0x03), Sio(0x60, 0x03), Sio(0x61, 0xF8), Sio(0x70, 0x04), Sio(0x30, 0x01),
                            Sio(0x07, 0x02), Sio(0x60, 0x02), Sio(0x61, 0xE8), Sio(0x70, 0x03), Sio(0x30, 0x01)});
  // Register 0x30 reads 0x00 for both devices, meaning inactive, which is why the routing covers
  // both.
  const Trace Probe = {Out8(0x2E, 0x07), Out8(0x2F, 0x03), Out8(0x2E, 0x30), In8(0x2F, 0x00),
                       Out8(0x2E, 0x07), Out8(0x2F, 0x02), Out8(0x2E, 0x30), In8(0x2F, 0x00)};
  // The full order is fixed: the key opens the chip once for probe and routing, and only then are
  // the UARTs touched, because nothing decodes them earlier. CMOS 0x6F is read before the ports
  // are programmed, since its 0x06 selects the 9600 baud behind divisor 12.
  EXPECT_SAME_TRACE(AccessesOf(InProcess, 0),
                    Join({{Out8(0x2E, 0x5A), Out8(0x2E, 0xA5)}, Probe, Route, CmosRead(0x6F, 0x06),
                          ProbePort(0x3F8, 0x00, 0), ProgramPort(0x3F8, 12), ProbePort(0x2E8, 0x00, 0),
                          ProgramPort(0x2E8, 12)}));
  EXPECT_EQ(InProcess.ErrorLevel, 0x80000042u);
}

}  // namespace
