// SPDX-License-Identifier: MIT
// The command line: what a full one sets up, and a clear error for each kind of bad option.
#include "BoardSimTest.h"

#include <cstring>

using BoardSim::Action;
using BoardSim::ParseOptions;

namespace {

// Parses one long command line and checks the resulting fields group by group: the simulated
// board, the failures to inject, the calls to make and the output settings. Nothing is run here;
// only ParseOptions is called. Settings left out on purpose, such as COM1's activate value, show
// that an option for one port does not leak into the other.
TEST(CommandLine, SetsUpTheBoardTheCallsAndTheOutput) {
  // Values appear both as a separate argument and joined by an equals sign. In the joined form
  // only the first equals sign ends the option's name, so --com2=ier=0x0F gives --com2 the setting
  // ier=0x0F.
  const BoardSim::ParsedOptions Parsed = ParseOptions(
      {"--cmos", "0x6f=0x06", "--cmos=0x7A=64", "--sio-activate", "com2=0x81", "--sio-base", "com2=0x2E8", "--sio-key",
       "0x87,0x87", "--sio-exit-key", "0x55", "--debugger", "--chipset-decode", "com1,com2", "--com1", "lcr=0x83,divisor=12,fifo=off",
       "--com2=ier=0x0F,mcr=0x0B,busy=3", "--hob-error-level", "0x80000042", "--tpl", "notify", "--fail",
       "InstallMultipleProtocolInterfaces:nmi-button", "--fail", "FreePool=device-error", "--fail",
       "LocateProtocol:B233061C-A140-43BF-B127-22D93AA602A7=0x8000000000000017", "--post-table", "board.txt", "--report",
       "0xA001,7", "--get-info", "--set-debug-mask", "0xFFFFFFFF00000040", "--get-debug-mask", "--report", "0xB002",
       "--variant", "JorvNmiButtonDxe_NoStop", "--module-dir", "/opt/modules", "--format", "json", "--quiet"});
  // Stops the test here, because the fields checked below mean little if parsing failed.
  ASSERT_EQ(Parsed.Error, "");
  const BoardSim::Options &Given = Parsed.Values;
  const BoardSim::Board &Setup = Given.Setup;
  // Pairs stay in the order given, and numbers may be hexadecimal or decimal: 64 arrives as 0x40.
  EXPECT_EQ(Setup.Cmos, (std::vector<std::pair<UINT8, UINT8>>{{0x6F, 0x06}, {0x7A, 0x40}}));
  EXPECT_TRUE(Setup.SuperIoPresent);
  EXPECT_FALSE(Setup.Com1Activate);
  EXPECT_EQ(Setup.Com2Activate, 0x81);
  EXPECT_FALSE(Setup.Where.Com1SioBase);
  EXPECT_EQ(Setup.Where.Com2SioBase, 0x2E8);
  EXPECT_EQ(Setup.Where.SuperIoEntryKey, (std::vector<UINT8>{0x87, 0x87}));
  EXPECT_EQ(Setup.Where.SuperIoExitKey, 0x55);
  EXPECT_TRUE(Setup.Debugger);
  EXPECT_EQ(Setup.Com1.Lcr, 0x83);
  EXPECT_EQ(Setup.Com1.Divisor, 12);
  EXPECT_EQ(Setup.Com1.FifoEnabled, false);
  // A key missing from the --com1 list stays unset instead of becoming zero, so it can be told
  // apart from a given value of 0.
  EXPECT_FALSE(Setup.Com1.Ier);
  EXPECT_EQ(Setup.Com2.Ier, 0x0F);
  EXPECT_EQ(Setup.Com2.Mcr, 0x0B);
  EXPECT_EQ(Setup.Com2.BusyPolls, 3u);
  // No option asks for the HOB list by itself here; giving its error level is enough to turn it
  // on. Without that option it stays off, as the next test checks.
  EXPECT_TRUE(Setup.HobList);
  EXPECT_EQ(Setup.HobErrorLevel, 0x80000042u);
  // The word notify stands for UEFI's TPL_NOTIFY, level 16.
  EXPECT_EQ(Setup.Tpl, 16u);
  // An assertion, because the lines below index three entries and would read past the end of a
  // shorter list.
  ASSERT_EQ(Setup.Failures.size(), 3u);
  EXPECT_EQ(Setup.Failures[0].Service, "InstallMultipleProtocolInterfaces");
  ASSERT_TRUE(Setup.Failures[0].Guid);
  // The word nmi-button is shorthand for a whole GUID; its first field is enough to show which one
  // was chosen.
  EXPECT_EQ(Setup.Failures[0].Guid->Data1, 0x7CF2676Eu);
  // This --fail names no status, so the default, out of resources, applies.
  EXPECT_EQ(Setup.Failures[0].Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Setup.Failures[1].Service, "FreePool");
  // Without a colon and GUID after the service name, the failure is not tied to one protocol.
  EXPECT_FALSE(Setup.Failures[1].Guid);
  EXPECT_EQ(Setup.Failures[1].Status, EFI_DEVICE_ERROR);
  ASSERT_TRUE(Setup.Failures[2].Guid);
  // In the text form the last two groups, B127 and 22D93AA602A7, are the eight Data4 bytes in
  // reading order, while the first three groups are whole integers. EFI_GUID is a plain C struct
  // with no equality operator, so the bytes are compared.
  const EFI_GUID PostMessage = {0xB233061C, 0xA140, 0x43BF, {0xB1, 0x27, 0x22, 0xD9, 0x3A, 0xA6, 0x02, 0xA7}};
  EXPECT_EQ(std::memcmp(&*Setup.Failures[2].Guid, &PostMessage, sizeof(EFI_GUID)), 0);
  // A numeric status is kept exactly as written; bit 63 is what marks it as an error.
  EXPECT_EQ(Setup.Failures[2].Status, 0x8000000000000017u);
  EXPECT_EQ(Given.PostTablePath, "board.txt");
  // Five options give six actions, since --report 0xA001,7 counts as two. The assertion also
  // guards the indexing in the loop below.
  ASSERT_EQ(Given.Actions.size(), 6u);
  // Actions keep command-line order across option kinds, so the last --report comes after the mask
  // calls and is not joined to the first. Kinds that take no argument carry the value 0. The mask
  // has high bits set to show that all 64 bits survive.
  const std::vector<std::pair<Action::Kind, UINT64>> Expected = {
      {Action::Kind::ReportPostMessage, 0xA001}, {Action::Kind::ReportPostMessage, 7},
      {Action::Kind::GetInfo, 0},                {Action::Kind::SetDebugMask, 0xFFFFFFFF00000040},
      {Action::Kind::GetDebugMask, 0},           {Action::Kind::ReportPostMessage, 0xB002}};
  for (size_t Index = 0; Index < Expected.size(); ++Index) {
    EXPECT_EQ(Given.Actions[Index].What, Expected[Index].first) << Index;
    EXPECT_EQ(Given.Actions[Index].Value, Expected[Index].second) << Index;
  }
  EXPECT_EQ(Given.Variant, "JorvNmiButtonDxe_NoStop");
  EXPECT_EQ(Given.ModuleDir, "/opt/modules");
  EXPECT_EQ(Given.Format, BoardSim::OutputFormat::Json);
  EXPECT_TRUE(Given.Quiet);
}

// Pins the defaults that an empty command line leaves, so a changed default shows up here. Level 4
// is UEFI's TPL_APPLICATION. The Super I/O is present unless --no-sio removes it, and with no
// actions given none is added.
TEST(CommandLine, NothingGivenIsTheSimulatedPartsPowerOnState) {
  const BoardSim::ParsedOptions Parsed = ParseOptions({});
  ASSERT_EQ(Parsed.Error, "");
  EXPECT_TRUE(Parsed.Values.Setup.Cmos.empty());
  EXPECT_TRUE(Parsed.Values.Setup.SuperIoPresent);
  EXPECT_FALSE(Parsed.Values.Setup.HobList);
  EXPECT_EQ(Parsed.Values.Setup.Tpl, 4u);
  EXPECT_FALSE(Parsed.Values.PostTablePath);
  EXPECT_TRUE(Parsed.Values.Actions.empty());
  EXPECT_EQ(Parsed.Values.Variant, "JorvNmiButtonDxe");
  EXPECT_EQ(Parsed.Values.Format, BoardSim::OutputFormat::Text);
}

// One refused command line and the full message expected for it. Name also becomes the test's
// suffix, so it must be unique within the suite and use only characters GoogleTest allows in test
// names.
struct BadCase {
  const char *Name;
  std::vector<std::string> Arguments;
  const char *Error;

  // GoogleTest finds this through argument-dependent lookup and prints the case's name instead of
  // the struct's raw bytes.
  friend void PrintTo(const BadCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class BadOption : public ::testing::TestWithParam<BadCase> {};

// The whole message is compared, so rewording one in the parser means changing its case here. A
// command line that is wrongly accepted fails too, because its Error is empty.
TEST_P(BadOption, IsRefusedWithAClearError) { EXPECT_EQ(ParseOptions(GetParam().Arguments).Error, GetParam().Error); }

// Many numeric cases sit just past a limit: register 0x80 after 0x7F, 65536 for a 16-bit divisor,
// 100001 polls where 100000 are allowed, level 32 after 31. Others pair settings that are valid
// alone but contradict each other. UartAbsentAfterSettings gives --com1 twice, which shows that
// settings for a port add up across options and are checked together. FailSuccessIsNoFailure uses
// status 0, which lacks the error bit. Names with a path are refused for --variant, as it takes a
// bare module name.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOption,
    ::testing::Values(
        BadCase{"UnknownOption", {"--frobnicate"}, "unknown option --frobnicate (see --help)"},
        BadCase{"StrayArgument", {"board.txt"}, "unexpected argument \"board.txt\" (see --help)"},
        BadCase{"MissingValue", {"--get-info", "--cmos"}, "--cmos wants a value: REG=VALUE"},
        BadCase{"FlagWithValue", {"--quiet=yes"}, "--quiet takes no value"},
        BadCase{"CmosWithoutEquals", {"--cmos", "0x6f"}, "--cmos wants REGISTER=VALUE, for example 0x6f=0x06"},
        BadCase{"CmosRegisterPastRam", {"--cmos", "0x80=1"}, "CMOS register 0x80 is past the last one, 0x7F"},
        BadCase{"CmosValuePastByte", {"--cmos", "0x6f=0x100"}, "CMOS value \"0x100\" does not fit 8 bits"},
        BadCase{"CmosValueNotANumber", {"--cmos", "0x6f=fast"}, "CMOS value \"fast\" is not a number"},
        BadCase{"SioActivateUnknownPort", {"--sio-activate", "com3=1"}, "--sio-activate wants com1=VALUE or com2=VALUE"},
        BadCase{"SioActivateAndNoSio",
                {"--no-sio", "--sio-activate", "com1=1"},
                "--sio-activate and --no-sio contradict each other"},
        BadCase{"ChipsetDecodeUnknownPort", {"--chipset-decode", "com1,com3"},
                "--chipset-decode wants com1, com2 or com1,com2, not \"com1,com3\""},
        BadCase{"UartUnknownKey",
                {"--com1", "lcr=0x03,speed=9600"},
                "--com1 has no setting \"speed\" (keys base, lcr, divisor, fifo, ier, mcr, busy; programmed, stuck[=LSR], absent)"},
        BadCase{"UartSettingWithoutValue",
                {"--com2", "lcr"},
                "--com2 setting \"lcr\" wants KEY=VALUE (keys base, lcr, divisor, fifo, ier, mcr, busy; programmed, stuck[=LSR], absent)"},
        BadCase{"UartDivisorPast16Bits", {"--com1", "divisor=65536"}, "--com1 divisor \"65536\" does not fit 16 bits"},
        BadCase{"UartFifoNeitherOnNorOff", {"--com1", "fifo=maybe"}, "--com1 fifo wants on or off, not \"maybe\""},
        BadCase{"UartBusyTooLong",
                {"--com2", "busy=100001"},
                "--com2 busy 100001 is more polls than the simulator allows (100000)"},
        BadCase{"UartStuckAndBusy", {"--com2", "stuck,busy=3"}, "--com2 stuck and busy contradict each other"},
        BadCase{"UartStuckLsrPastByte", {"--com1", "stuck=0x160"}, "--com1 stuck \"0x160\" does not fit 8 bits"},
        BadCase{"UartAbsentAfterSettings",
                {"--com1", "divisor=12", "--com1", "absent"},
                "--com1 absent: a port nothing decodes has no other setting"},
        BadCase{"UnknownPacing", {"--pacing", "fast"}, "--pacing wants elided or polled, not \"fast\""},
        BadCase{"HobLevelPast32Bits", {"--hob-error-level", "0x100000000"}, "--hob-error-level \"0x100000000\" does not fit 32 bits"},
        BadCase{"TplPastHighLevel", {"--tpl", "32"}, "--tpl wants application, callback, notify, high or a level from 0 to 31, not \"32\""},
        BadCase{"TplUnknownName", {"--tpl", "low"}, "--tpl wants application, callback, notify, high or a level from 0 to 31, not \"low\""},
        BadCase{"FailServiceTheFirmwareCannotFail",
                {"--fail", "Stall"},
                "--fail: \"Stall\" is not a boot service that can be made to fail (AllocatePool, FreePool, "
                "InstallProtocolInterface, UninstallProtocolInterface, HandleProtocol, LocateProtocol, "
                "InstallMultipleProtocolInterfaces, UninstallMultipleProtocolInterfaces, LocateHandleBuffer)"},
        BadCase{"FailBadGuid",
                {"--fail", "LocateProtocol:7CF2676E-401B"},
                "--fail GUID \"7CF2676E-401B\" is neither 8-4-4-4-12 hexadecimal digits nor nmi-button, post-message "
                "or debug-mask"},
        BadCase{"FailSuccessIsNoFailure",
                {"--fail", "LocateProtocol=0"},
                "--fail status \"0\" is neither an error status's name (out-of-resources, device-error, ...) nor a "
                "number with bit 63 set"},
        BadCase{"ReportIdPast32Bits", {"--report", "0x1,0x100000000"}, "--report: message ID \"0x100000000\" does not fit 32 bits"},
        BadCase{"ReportEmptyId", {"--report", "0x1,,2"}, "--report: message ID \"\" is not a number"},
        BadCase{"VariantWithPath", {"--variant", "../JorvNmiButtonDxe"},
                "--variant wants a module name such as JorvNmiButtonDxe, not \"../JorvNmiButtonDxe\""},
        BadCase{"UnknownFormat", {"--format", "xml"}, "--format wants text or json, not \"xml\""}),
    [](const ::testing::TestParamInfo<BadCase> &Info) { return std::string(Info.param.Name); });

// A status's word is the name the reports print ("Out of Resources", "Time Out") in lower case,
// each blank a hyphen or left out; nothing else names it.
TEST(CommandLine, StatusWordsAreThePrintedNamesInLowerCase) {
  // An empty optional means the word must be refused. "Time Out" has one blank, so timeout and
  // time-out both match, while a capital, a cut-off name, or a leading, doubled or trailing hyphen
  // does not. The hexadecimal entry shows that numbers go through the same function.
  const std::pair<const char *, std::optional<EFI_STATUS>> Cases[] = {
      {"out-of-resources", EFI_OUT_OF_RESOURCES},
      {"timeout", EFI_TIMEOUT},
      {"time-out", EFI_TIMEOUT},
      {"write-protected", EFI_WRITE_PROTECTED},  // a name only the simulation prints
      {"security-violation", EFI_SECURITY_VIOLATION},
      {"0x8000000000000017", 0x8000000000000017},
      {"Out-of-Resources", std::nullopt},
      {"out-of", std::nullopt},
      {"out-of-resources-", std::nullopt},
      {"out--of-resources", std::nullopt},
      {"-timeout", std::nullopt},
      {"", std::nullopt},
  };
  // The word is added to the failure message, since the loop would otherwise not show which entry
  // failed.
  for (const auto &[Word, Status] : Cases) {
    EXPECT_EQ(BoardSim::StatusByName(Word), Status) << Word;
  }
}

}  // namespace
