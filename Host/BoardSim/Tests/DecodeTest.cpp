// SPDX-License-Identifier: MIT
// A UART behind the Super I/O answers only where and while the chip routes and activates its
// logical device; a line nothing answered stays idle, and the report says why in the board's terms.
#include "BoardSimTest.h"

#include "JsonReader.h"
#include "Report.h"
#include "Text.h"

#include <regex>

using namespace BoardSimTests;

namespace {

const std::regex NotFoundLine(R"(ASSERT \[JorvNmiButtonDxe\] JorvRegisterPostMessageDxeLib\.cpp\([1-9][0-9]*\): IsMessageFound\r\n)");

struct DecodeCase {
  const char *Name;
  std::vector<std::string> Arguments;
  const char *Com1Why;  // empty: COM1 carries the assertion line
  const char *Com2Why;
  friend void PrintTo(const DecodeCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// A silent line: every read of its registers floats, nothing reached the part, the wire stays idle.
void ExpectSilent(const BoardSim::RunResult &Run, const BoardSim::LineResult &Line, const std::string &Written, UINT16 Base) {
  EXPECT_EQ(Written, "");
  EXPECT_EQ(Line.Bytes, "");
  EXPECT_EQ(Line.Lost.Total(), 0u);
  for (const Sim::Uart16550::LineLevel &Level : Line.Levels) {
    EXPECT_TRUE(Level.High) << "the TX line left idle at " << Level.AtNs << " ns";
  }
  unsigned Accesses = 0;
  for (const BoardSim::AnnotatedAccess &Each : Run.Accesses) {
    if (Each.Access.Port >= Base && Each.Access.Port <= Base + 7) {
      Accesses += Each.Repeat;
      EXPECT_FALSE(Each.Access.Decoded) << Sim::Describe(Each.Access);
      if (Each.Access.Dir == Sim::Direction::In) {
        EXPECT_EQ(Each.Access.Value, 0xFFu) << Sim::Describe(Each.Access);
      }
    }
  }
  EXPECT_EQ(Line.Undecoded, Accesses);
  EXPECT_GT(Accesses, 81u) << "the driver wrote the whole line there";
}

TEST_P(Decode, EachLineCarriesTheTextOrSaysWhyNot) {
  const DecodeCase &Case = GetParam();
  std::vector<std::string> Arguments = Case.Arguments;
  Arguments.insert(Arguments.end(), {"--report", "0xFFFF"});
  const std::vector<BoardSim::PostMessage> Table;
  const BoardSim::RunResult Run = RunWith(Arguments, &Table);
  const std::string Report = BoardSim::TextReport(BoardSim::ParseOptions(Arguments).Values, Run, std::nullopt);

  const struct {
    const char *Name;
    const char *Why;
    const BoardSim::LineResult &Line;
    const std::string &Written;
    UINT16 Base;
  } Lines[] = {{"COM1", Case.Com1Why, Run.Com1Line, Run.Com1, Run.Com1Before.Base},
               {"COM2", Case.Com2Why, Run.Com2Line, Run.Com2, Run.Com2Before.Base}};
  for (const auto &Each : Lines) {
    SCOPED_TRACE(Each.Name);
    const std::string Name = std::string("  ") + Each.Name + " (" + BoardSim::Hex(Each.Base, 3) + "): ";
    EXPECT_EQ(Each.Line.WhyUndecoded, Each.Why);
    if (*Each.Why == '\0') {
      EXPECT_EQ(Each.Line.Undecoded, 0u);
      EXPECT_TRUE(std::regex_match(Each.Line.Bytes, NotFoundLine)) << Each.Line.Bytes;
      EXPECT_EQ(Each.Written, Each.Line.Bytes);
      EXPECT_NE(Report.find(Name + "all 81 bytes, "), std::string::npos) << Report;
    } else {
      ExpectSilent(Run, Each.Line, Each.Written, Each.Base);
      const std::string Count = std::to_string(Each.Line.Undecoded);
      EXPECT_NE(Report.find(Name + "silent, nothing on the wire: " + Count + " of the driver's " + Count +
                            " accesses to " + BoardSim::Hex(Each.Base, 3) + ".." + BoardSim::Hex(Each.Base + 7u, 3) +
                            " went nowhere: " + Each.Why + "\n"),
                std::string::npos)
          << Report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Decode,
    ::testing::Values(
        // The default hook sends no key: the part never answers, so neither device is activated.
        DecodeCase{"WrongKey", {"--sio-key", "0x87,0x87"},
                   "the entry key 0x87 0x87 was never accepted at 0x4E, so the Super I/O never activated device 3 (COM1)",
                   "the entry key 0x87 0x87 was never accepted at 0x4E, so the Super I/O never activated device 2 (COM2)"},
        // The hook writes 0x4E/0x4F; the board's part listens at 0x2E/0x2F.
        DecodeCase{"WrongIndexPort", {"--sio-ports", "0x2E,0x2F"},
                   "nothing reached the Super I/O's ports 0x2E/0x2F, so it never activated device 3 (COM1) (its "
                   "register 0x30 holds 0x00)",
                   "nothing reached the Super I/O's ports 0x2E/0x2F, so it never activated device 2 (COM2) (its "
                   "register 0x30 holds 0x00)"},
        DecodeCase{"RoutedToAnotherBase", {"--variant", "JorvNmiButtonDxe_Misrouted"},
                   "the Super I/O routed device 3 (COM1) to 0x3E8, not to 0x3F8 where the driver writes", ""},
        // COM2 found active (earlier firmware routed it), so the default hook routes nothing and
        // COM1's device stays off.
        DecodeCase{"DeviceLeftInactive", {"--sio-activate", "com2=0x01", "--sio-base", "com2=0x2F8"},
                   "the Super I/O never activated device 3 (COM1): its register 0x30 holds 0x00", ""},
        DecodeCase{"DecodedByTheChipset",
                   {"--variant", "JorvNmiButtonDxe_MovedPorts", "--no-sio", "--chipset-decode", "com1,com2", "--com1",
                    "base=0x3E8", "--com2", "base=0x2E8"},
                   "", ""},
        DecodeCase{"WithoutSuperIoOrChipsetDecode", {"--no-sio", "--chipset-decode", "com2"},
                   "no Super I/O on this board routes it, and the board settings do not say the chipset decodes it "
                   "(chipset-decode com1 would)",
                   ""},
        DecodeCase{"ReadmeWorkedExample",
                   {"--variant", "JorvNmiButtonDxe_ExampleBoard", "--board", Example("example-board.txt")}, "", ""}),
    [](const ::testing::TestParamInfo<DecodeCase> &Info) { return std::string(Info.param.Name); });

// Scripts read the same: what each line lost to decoding, and why, beside what the board was.
TEST(DecodeJson, NamesTheUndecodedAccessesAndTheReason) {
  const ProgramRun Run = RunProgram({"--format", "json", "--sio-key", "0x87,0x87", "--chipset-decode", "com2", "--post-table",
                                     Example("post-messages.txt"), "--report", "0xFFFF"});
  ASSERT_EQ(Run.Status, 5) << Run.Err;  // the missing message's assertion halts the board
  const std::optional<JsonValue> Read = JsonReader::Parse(Run.Out);
  ASSERT_TRUE(Read) << Run.Out;
  EXPECT_EQ((*Read)["lines"]["com1"]["why_undecoded"].Text,
            "the entry key 0x87 0x87 was never accepted at 0x4E, so the Super I/O never activated device 3 (COM1)");
  EXPECT_GT((*Read)["lines"]["com1"]["undecoded"].Number, 81.0);
  EXPECT_EQ((*Read)["lines"]["com1"]["bytes"].Text, "");
  EXPECT_EQ((*Read)["lines"]["com2"]["undecoded"].Number, 0.0);
  ASSERT_EQ((*Read)["lines"]["com2"].Members.count("why_undecoded"), 1u);
  EXPECT_EQ((*Read)["lines"]["com2"]["why_undecoded"].Type, JsonValue::Kind::Null);
  EXPECT_EQ((*Read)["board"]["placement"]["com1_chipset_decode"].Type, JsonValue::Kind::Bool);
  EXPECT_FALSE((*Read)["board"]["placement"]["com1_chipset_decode"].Flag);
  EXPECT_TRUE((*Read)["board"]["placement"]["com2_chipset_decode"].Flag);
}

}  // namespace
