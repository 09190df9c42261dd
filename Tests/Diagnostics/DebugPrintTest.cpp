// SPDX-License-Identifier: MIT
// Debug prints: the level filter, when the text is formatted, the 255-character cut, and what
// reaches the two serial lines.
#include "DiagnosticsTest.h"

using namespace Diagnostics;

namespace {

class DebugPrintTest : public DiagnosticsTest {
 protected:
  template <typename... ARGS>
  void Print(UINTN ErrorLevel, const CHAR8 *Format, ARGS... Args) {
    // Goes through the module's own variadic DebugPrint, so an argument must have the type its
    // format conversion reads.
    JORV_FN(Module, DebugPrint)(ErrorLevel, Format, Args...);
  }

  // A %a argument that faults when read: a print that formats its text crashes the test.
  GuardedMemory Unreadable;
};

TEST_F(DebugPrintTest, WrittenTextGoesOutOnceOnBothLines) {
  // With every level bit set, a message at 0x4 passes the filter. The records are also emptied, so
  // the trace below belongs to the print alone.
  SettleLevel(0xFFFFFFFF);
  Print(0x4, "%a %d\n", "OK", 42);
  EXPECT_EQ(Com1(), "OK 42\r\n");
  EXPECT_EQ(Com2(), "OK 42\r\n");
  // One console write of the whole text: one FIFO check and one pair of polls, then the bytes.
  Trace Expected = {In8(0x3FA), In8(0x3FD), In8(0x2FD)};
  // Each byte goes to COM1 and then to COM2 before the next one. The line feed gains a carriage
  // return, making 7 bytes, so the trace holds 3 reads and 14 writes.
  for (const char Byte : std::string("OK 42\r\n")) {
    Expected.push_back(Out8(0x3F8, UINT8(Byte)));
    Expected.push_back(Out8(0x2F8, UINT8(Byte)));
  }
  EXPECT_TRACE(Platform.Bus.Accesses(), Expected);
  EXPECT_TRUE(Firmware.Calls().empty());
}

// Written and Formatted are separate because a message can be formatted for the hook while the
// current level keeps it off the serial lines, as in the row with an error at level 0.
struct LevelCase {
  const char *Name;
  UINTN MessageLevel;
  UINT32 CurrentLevel;
  bool Written;
  bool Formatted;  // the text is formatted, for the serial lines or for the hook
};

class PrintLevelTest : public DebugPrintTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PrintLevelTest, MessageLevelMustShareABitWithTheCurrentLevel) {
  const LevelCase &Row = GetParam();
  SettleLevel(Row.CurrentLevel);
  // A row that must not format gets the unreadable address. Merely following the %a argument would
  // then fault, which catches formatting that leaves no trace on the ports.
  const CHAR8 *Argument = Row.Formatted ? "text" : reinterpret_cast<const CHAR8 *>(Unreadable.Start());

  Print(Row.MessageLevel, "[%a]\n", Argument);

  if (Row.Written) {
    EXPECT_EQ(Com1(), "[text]\r\n");
    EXPECT_EQ(Com2(), "[text]\r\n");
  } else {
    EXPECT_EQ(Com1(), "");
    EXPECT_EQ(Com2(), "");
    EXPECT_TRACE(Platform.Bus.Accesses()) << "a rejected print touches no port";
  }
  EXPECT_TRUE(Firmware.Calls().empty()) << ::testing::PrintToString(Firmware.CallTexts());
}

// A message is written when its low 32 bits share a bit with the current level: 0x4 & 0x80000042
// is 0, so it is dropped, while 0x40 & 0x42 is 0x40 and goes out. Warning 0x2 at level 0x40 shares
// no bit either, yet it is still formatted for the hook.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrintLevelTest,
    ::testing::Values(LevelCase{"VerboseAtAllBits", 0x4, 0xFFFFFFFF, true, true},
                      LevelCase{"VerboseAtZeroIsNotFormatted", 0x4, 0, false, false},
                      LevelCase{"VerboseAtErrorInfoWarnIsNotFormatted", 0x4, 0x80000042, false, false},
                      LevelCase{"ErrorAtZeroIsHookedOnly", 0x80000000, 0, false, true},
                      LevelCase{"ErrorAtError", 0x80000000, 0x80000000, true, true},
                      LevelCase{"InfoAtInfoWarn", 0x40, 0x42, true, true},
                      LevelCase{"WarnAtInfo", 0x2, 0x40, false, true},
                      LevelCase{"UpperBitsOnlyAreNeverMatched", UINTN{1} << 32 | UINTN{1} << 63, 0xFFFFFFFF, false,
                                false},
                      LevelCase{"LowBitsOfAWideLevelMatch", UINTN{1} << 32 | 0x40, 0x40, true, true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DebugPrintTest, BeforeStartUpTheConfiguredLevelFiltersWithoutServices) {
  // SettleLevel is left out on purpose: no service table has been handed to the module, so the
  // print has to rely on the level built into it.
  Print(0x80000000, "%a\n", "early");
  EXPECT_EQ(Com1(), "") << "configured level 0";
  EXPECT_TRUE(Firmware.Calls().empty());
}

struct CutCase {
  const char *Name;
  std::string Format;
  std::string Expected;
};

class PrintCutTest : public DebugPrintTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(PrintCutTest, TextIsCutAt255Characters) {
  SettleLevel(0xFFFFFFFF);
  // The text is passed as the format itself and contains no conversions, so its length is exactly
  // the length being cut.
  Print(0x4, GetParam().Format.c_str());
  EXPECT_EQ(Com1(), GetParam().Expected);
  EXPECT_EQ(Com2(), GetParam().Expected);
}

// The carriage return is added before the limit applies. After 254 characters the "\r" takes place
// 255 and the "\n" is lost.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrintCutTest,
    ::testing::Values(CutCase{"Exactly255", std::string(255, 'x'), std::string(255, 'x')},
                      CutCase{"Of256OnlyTheFirst255", std::string(254, 'x') + "yz", std::string(254, 'x') + "y"},
                      CutCase{"Of400OnlyTheFirst255", std::string(400, 'x'), std::string(255, 'x')},
                      CutCase{"LineFeedAtTheCutLosesItsLineFeed", std::string(254, 'x') + "\n",
                              std::string(254, 'x') + "\r"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DebugPrintTest, EmptyFormatIsAFlushOfBothLines) {
  SettleLevel(0xFFFFFFFF);
  // COM1 reports busy for two polls, so its status is read three times before the flush moves on
  // to COM2, which is ready at once. No FIFO check and no data byte may appear.
  Platform.Com1.HoldBusy(2);
  Print(0x4, "");
  EXPECT_TRACE(Platform.Bus.Accesses(), In8(0x3FD), In8(0x3FD), In8(0x3FD), In8(0x2FD));
  EXPECT_EQ(Com1(), "");
  EXPECT_EQ(Com2(), "");
}

struct NullFormatCase {
  const char *Name;
  UINTN ErrorLevel;
};

class NullFormatTest : public DebugPrintTest, public ::testing::WithParamInterface<NullFormatCase> {};

TEST_P(NullFormatTest, AssertsAndWritesNothingElse) {
  SettleLevel(0xFFFFFFFF);
  // Leaves text in the stack where the next print's buffer lies: passing on a buffer the
  // formatter did not write would send it again. Nothing deep may run between the two calls.
  const auto ModulePrint = JORV_FN(Module, DebugPrint);
  // 200 characters are enough to make a resent buffer obvious in the output, yet stay below the
  // cut at 255.
  const std::string Earlier(200, 'Z');
  ModulePrint(0x4, Earlier.c_str());
  // Only the transmitted text is cleared, so any 'Z' seen later must have been sent by the second
  // print.
  Platform.Com1.ClearTransmitted();
  Platform.Com2.ClearTransmitted();

  ModulePrint(GetParam().ErrorLevel, nullptr);
  // Built only after the second print, because SourceLine reads a file and its stack use could
  // overwrite the leftover text the test depends on.
  const std::string Line =
      AssertLine("DebugLib.cpp", SourceLine("Driver/Library/BaseDebugLibSerialPort/DebugLib.cpp", "ASSERT_NOT_NULL(Format)"),
                 "Format != ((void *) 0)");
  EXPECT_EQ(Com1(), Line);
  EXPECT_EQ(Com2(), Line);
  EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>{AssertPostCode});
  EXPECT_EQ(Platform.Breakpoints(), 1u);
}

// Both levels are tried because an error message is also formatted for the hook, so a null format
// has to be caught for it too, and reported only once.
INSTANTIATE_TEST_SUITE_P(Rows, NullFormatTest,
                         ::testing::Values(NullFormatCase{"Verbose", 0x4}, NullFormatCase{"Error", 0x80000000}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class LevelVariantPrintTest : public DiagnosticsTest {
 protected:
  // This variant's built-in level is not 0, so prints can be seen without any start-up.
  LevelVariantPrintTest() : DiagnosticsTest("JorvNmiButtonDxe_Level") {}
};

TEST_F(LevelVariantPrintTest, BeforeStartUpTheConfiguredLevelLetsMatchingPrintsOut) {
  // The configured level includes 0x40 but not 0x4, so one run shows both outcomes: "early" is
  // sent and "dropped" is not.
  JORV_FN(Module, DebugPrint)(0x40, "%a\n", "early");
  JORV_FN(Module, DebugPrint)(0x4, "%a\n", "dropped");
  EXPECT_EQ(Com1(), "early\r\n");
  EXPECT_EQ(Com2(), "early\r\n");
  EXPECT_TRUE(Firmware.Calls().empty()) << "the print depends on no service table";
}

}  // namespace
