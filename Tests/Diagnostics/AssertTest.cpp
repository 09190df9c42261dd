// SPDX-License-Identifier: MIT
// Assertions: the line on both serial ports, the diagnostic code, and the stop the property mask
// selects; the status-check forms at real call sites; the three build-setting queries.
#include "DiagnosticsTest.h"

using namespace Diagnostics;
using Values = std::vector<UINT32>;

namespace {

// "JorvNmiButtonDxe_DeadLoop" -> "DeadLoop"; the image's own settings -> "Configured".
std::string VariantLabel(const std::string &Variant) {
  const std::string Base = "JorvNmiButtonDxe";
  // The base name is handled first because substr(17) on its 16 characters would throw. For a
  // longer name the 17 skips the base and its underscore.
  return Variant == Base ? "Configured" : Variant.substr(Base.size() + 1);
}

Trace LastAccesses(const Trace &All, size_t Count) {
  // A count larger than the trace returns the whole trace, so the caller's comparison reports a
  // mismatch instead of an iterator being formed before begin().
  return Count > All.size() ? All : Trace(All.end() - static_cast<std::ptrdiff_t>(Count), All.end());
}

// One direct call of DebugAssert and the complete text expected on each port. FileName and
// Description may be null, and the line then shows "<null string>" in their place.
struct LineCase {
  const char *Name;
  const CHAR8 *FileName;
  UINTN LineNumber;
  const CHAR8 *Description;
  std::string Expected;
};

// Kept at namespace scope because a LineCase stores only its c_str() pointer, which must stay
// valid until the test runs.
const std::string LongDescription(300, 'd');

class AssertLineTest : public DiagnosticsTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(AssertLineTest, LineThenDiagnosticCodeThenBreakpoint) {
  // Level 0 lets no message through by its bits, so the expected line shows that assertions are
  // not subject to the level. It also empties the trace and the call log, leaving only what the
  // assertion does.
  SettleLevel(0);
  std::string Com1AtBreak, Com2AtBreak;
  Values PostCodesAtBreak;
  Trace TraceAtBreak;
  // Copies are taken while the module stands at the breakpoint. Checks made only after the return
  // could not tell what came before the stop from what came after it.
  Platform.OnBreakpoint = [&] {
    Com1AtBreak = Com1();
    Com2AtBreak = Com2();
    PostCodesAtBreak = Platform.PostCode.Values();
    TraceAtBreak = Platform.Bus.Accesses();
  };

  JORV_FN(Module, DebugAssert)(GetParam().FileName, GetParam().LineNumber, GetParam().Description);

  EXPECT_EQ(Platform.Breakpoints(), 1u);
  EXPECT_EQ(Com1AtBreak, GetParam().Expected);
  EXPECT_EQ(Com2AtBreak, GetParam().Expected);
  EXPECT_EQ(PostCodesAtBreak, Values{AssertPostCode});
  ASSERT_FALSE(TraceAtBreak.empty());
  // One diagnostic code at the very end of the snapshot proves the order: if any serial byte
  // followed the code, the last access would be a UART write.
  EXPECT_EQ(TraceAtBreak.back(), Out8(PostCodePort, AssertPostCode)) << "the code follows the last serial byte";
  EXPECT_TRACE(Platform.Bus.Accesses(), TraceAtBreak);  // nothing after the breakpoint
  EXPECT_EQ(Com1(), GetParam().Expected);
  // An empty loop marker shows that the dead loop was not entered as well as the breakpoint.
  EXPECT_TRUE(Platform.LoopMarker.Values().empty());
  EXPECT_TRUE(Firmware.Calls().empty());
}

// The long row has a prefix of 36 characters, so the cut at 255 leaves 219 of the 300 'd'
// characters and no room for the closing "\r\n".
INSTANTIATE_TEST_SUITE_P(
    Rows, AssertLineTest,
    ::testing::Values(
        LineCase{"AtLevelZero", "JorvRegisterPostMessageDxeLib.cpp", 123, "FinalMsg != ((void *) 0)",
                 "ASSERT [JorvNmiButtonDxe] JorvRegisterPostMessageDxeLib.cpp(123): FinalMsg != ((void *) 0)\r\n"},
        LineCase{"NullNames", nullptr, 7, nullptr, "ASSERT [JorvNmiButtonDxe] <null string>(7): <null string>\r\n"},
        LineCase{"LongLineCutAt255", "F.cpp", 1, LongDescription.c_str(),
                 ("ASSERT [JorvNmiButtonDxe] F.cpp(1): " + LongDescription).substr(0, 255)}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- the stop the property mask selects ----

struct StopCase {
  // Names the module copy to load. The stop is a property of the build, so each row needs its own
  // copy and cannot switch the mask at run time.
  const char *Variant;
  Trace DiagnosticAccesses;  // at the end of the trace, after the line
  unsigned Breakpoints;
  unsigned DeadLoopPasses;
};

class AssertStopTest : public DiagnosticsTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // GetParam() is static, so it can be called here although the WithParamInterface base is
  // constructed only after DiagnosticsTest.
  AssertStopTest() : DiagnosticsTest(GetParam().Variant) {}
};

TEST_P(AssertStopTest, MaskSelectsBreakpointLoopOrReturn) {
  // No start-up comes first: the line, the code and the stop must work before the error level has
  // been initialized.
  JORV_FN(Module, DebugAssert)("A.cpp", 12, "X");

  EXPECT_EQ(Com1(), "ASSERT [JorvNmiButtonDxe] A.cpp(12): X\r\n");
  const Trace &Expected = GetParam().DiagnosticAccesses;
  // Two checks complement each other. The filtered trace finds a diagnostic write anywhere, even
  // amid the serial bytes; the tail check then proves that these writes are adjacent and last,
  // with no other port access between them.
  EXPECT_TRACE(Platform.Bus.AccessesTo({PostCodePort, LoopMarkerPort}), Expected);
  EXPECT_TRACE(LastAccesses(Platform.Bus.Accesses(), Expected.size()), Expected) << "all after the line";
  EXPECT_EQ(Platform.Breakpoints(), GetParam().Breakpoints);
  EXPECT_EQ(Platform.DeadLoopPasses(), GetParam().DeadLoopPasses);
}

// The dead-loop build sends the code twice before its enter marker, so its row lists four accesses
// where the other two builds have one.
INSTANTIATE_TEST_SUITE_P(
    Variants, AssertStopTest,
    ::testing::Values(StopCase{"JorvNmiButtonDxe", {Out8(PostCodePort, AssertPostCode)}, 1, 0},
                      StopCase{"JorvNmiButtonDxe_DeadLoop",
                               {Out8(PostCodePort, AssertPostCode), Out8(PostCodePort, AssertPostCode),
                                Out32(LoopMarkerPort, LoopEnter), Out32(LoopMarkerPort, LoopLeave)},
                               0,
                               1},
                      StopCase{"JorvNmiButtonDxe_NoStop", {Out8(PostCodePort, AssertPostCode)}, 0, 0}),
    [](const auto &Info) { return VariantLabel(Info.param.Variant); });

class DeadLoopTest : public DiagnosticsTest {
 protected:
  DeadLoopTest() : DiagnosticsTest("JorvNmiButtonDxe_DeadLoop") {}
};

TEST_F(DeadLoopTest, SpinsWithoutPortAccessUntilTheDebuggerStoresNonZero) {
  size_t TraceAtFirstPass = 0;
  // Called on each pass of the loop with the address of the index the loop waits on. Storing a
  // non-zero value there is what lets DebugAssert return.
  Platform.Debugger = [&](volatile UINTN *Index) {
    EXPECT_EQ(*Index, 0u) << "nothing but the debugger writes the index";
    EXPECT_EQ(Platform.PostCode.Values(), (Values{AssertPostCode, AssertPostCode}));
    EXPECT_EQ(Platform.LoopMarker.Values(), Values{LoopEnter});
    // The size is recorded on the first pass, when the line, both codes and the enter marker are
    // already in the trace. Passes 2 and 3 must find it unchanged.
    if (Platform.DeadLoopPasses() == 1) {
      TraceAtFirstPass = Platform.Bus.Accesses().size();
    }
    EXPECT_EQ(Platform.Bus.Accesses().size(), TraceAtFirstPass) << "the loop touches no port";
    // Leaving the index at 0 for two passes proves that the loop really repeats. The third pass
    // stores 0x5A, an arbitrary non-zero value, and the pass count must then stay at 3.
    if (Platform.DeadLoopPasses() == 3) {
      *Index = 0x5A;
    }
  };

  JORV_FN(Module, DebugAssert)("A.cpp", 12, "X");

  EXPECT_EQ(Platform.DeadLoopPasses(), 3u);
  EXPECT_EQ(Platform.LoopMarker.Values(), (Values{LoopEnter, LoopLeave}));
  EXPECT_EQ(Platform.Bus.Accesses().size(), TraceAtFirstPass + 1) << "only the leave marker follows";
  EXPECT_EQ(Platform.Breakpoints(), 0u);
}

// ---- the status-check forms, through the call sites that use them ----

struct StatusCheckCase {
  // Shared by both status-check tests below. The banner is a print at the error level and can be
  // filtered out, while the assertion line after it appears in every row.
  const char *Name;
  UINT32 CurrentLevel;
  bool Banner;  // the current level includes the error bit
};

const std::string EfiBanner = "\r\nASSERT_EFI_ERROR (Status = Invalid Parameter)\r\n";

class FreePoolCheckTest : public DiagnosticsTest, public ::testing::WithParamInterface<StatusCheckCase> {};

TEST_P(FreePoolCheckTest, FailedFreeReportsTheStatusThenAsserts) {
  SettleLevel(GetParam().CurrentLevel);
  // Hands the module its boot services, which AllocatePool and FreePool need; SettleLevel starts
  // only the error level.
  ASSERT_EQ(JORV_FN(Module, UefiBootServicesTableLibConstructor)(Image, Firmware.SystemTable()), EFI_SUCCESS);
  VOID *Block = JORV_FN(Module, AllocatePool)(16);
  ASSERT_NE(Block, nullptr);
  // Clearing must follow the allocation, or that call would stay in the log and break the
  // comparison with the single failed free.
  Firmware.ClearCalls();
  Firmware.FailFree(1);

  JORV_FN(Module, FreePool)(Block);

  EXPECT_EQ(Firmware.CallTexts(), std::vector<std::string>{"FreePool(block 0) -> Invalid Parameter"});
  // The line number is looked up in the driver source at run time, so edits above the check do not
  // break the test. The text searched for is the macro as written, while the reported description
  // is the expression it tests.
  const std::string Expected =
      (GetParam().Banner ? EfiBanner : "") +
      AssertLine("MemoryAllocationLib.cpp",
                 SourceLine("Driver/Base/Library/MemoryAllocationLib/MemoryAllocationLib.cpp", "ASSERT_EFI_ERROR(Status)"),
                 "!EFI_ERROR (Status)");
  EXPECT_EQ(Com1(), Expected);
  EXPECT_EQ(Com2(), Expected);
  EXPECT_EQ(Platform.PostCode.Values(), Values{AssertPostCode});
  EXPECT_EQ(Platform.Breakpoints(), 1u);
}

// 0x7FFFFFFF has every bit but 0x80000000, so this row shows that the banner depends on that one
// bit and not on the level being non-zero.
INSTANTIATE_TEST_SUITE_P(Rows, FreePoolCheckTest,
                         ::testing::Values(StatusCheckCase{"AtError", 0x80000000, true},
                                           StatusCheckCase{"AtAllBits", 0xFFFFFFFF, true},
                                           StatusCheckCase{"AtAllButError", 0x7FFFFFFF, false},
                                           StatusCheckCase{"AtZero", 0, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The one library-return-code check: the serial console's initialiser failing in start-up.
class ReturnCheckTest : public DiagnosticsTest, public ::testing::WithParamInterface<StatusCheckCase> {
 protected:
  ReturnCheckTest() : DiagnosticsTest("JorvNmiButtonDxe_HookFails") {}
};

TEST_P(ReturnCheckTest, FailedConsoleStartReportsTheStatusThenAsserts) {
  // The check fires inside Start, too early for the debug-mask protocol to set a level, so the
  // level has to come from CMOS.
  SetCmosLevel(GetParam().CurrentLevel);

  // The failed initialiser is reported but does not fail the driver: Start still returns success
  // once the breakpoint has returned.
  EXPECT_EQ(Module.Start(Image, Firmware.SystemTable()), EFI_SUCCESS);

  const std::string Expected =
      (GetParam().Banner ? "\r\nASSERT_RETURN_ERROR (Status = Aborted)\r\n" : "") +
      AssertLine("ModuleLists.cpp",
                 SourceLine("Driver/Features/JorvNmiButtonDxe/ModuleLists.cpp", "ASSERT_RETURN_ERROR(Status)"),
                 "!RETURN_ERROR (Status)");
  // Both ports carry the report even though the console's start failed, because the fixture's
  // chipset already decodes the UARTs.
  EXPECT_EQ(Com1(), Expected);
  EXPECT_EQ(Com2(), Expected);
  EXPECT_EQ(Platform.PostCode.Values(), Values{AssertPostCode});
  EXPECT_EQ(Platform.Breakpoints(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReturnCheckTest,
                         ::testing::Values(StatusCheckCase{"AtError", 0x80000000, true},
                                           StatusCheckCase{"AtZero", 0, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- the queries over the build settings ----

struct QueryCase {
  UINTN ErrorLevel;
  bool Enabled;
};

// Only the low 32 bits count. ~UINTN{0} matches through its low half, while bit 32 alone, or the
// whole upper half, matches nothing, and neither does 0.
constexpr QueryCase LevelQueries[] = {
    {0x80000000, true},          {0x40, true},      {0x02, true}, {0x1, true},
    {0xFFFFFFFF, true},          {~UINTN{0}, true}, {0, false},   {UINTN{1} << 32, false},
    {0xFFFFFFFF00000000, false},
};

class QueryTest : public DiagnosticsTest, public ::testing::WithParamInterface<const char *> {
 protected:
  QueryTest() : DiagnosticsTest(GetParam()) {}
};

TEST_P(QueryTest, AreFixedByTheAssertAndPrintBitsAndTheFixedPrintLevel) {
  // Asked without any start-up, so the answers cannot come from CMOS or from a level set at run
  // time. They must be the same in all three variants, whatever stop each one selects.
  EXPECT_TRUE(JORV_FN(Module, DebugAssertEnabled)());
  EXPECT_TRUE(JORV_FN(Module, DebugPrintEnabled)());
  for (const QueryCase &Query : LevelQueries) {
    EXPECT_EQ(JORV_FN(Module, DebugPrintLevelEnabled)(Query.ErrorLevel) != 0, Query.Enabled)
        << "DebugPrintLevelEnabled(0x" << std::hex << Query.ErrorLevel << ")";
  }
  // With no expected accesses given, the trace must be empty: the queries read no port.
  EXPECT_TRACE(Platform.Bus.Accesses());
  EXPECT_TRUE(Firmware.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, QueryTest,
                         ::testing::Values("JorvNmiButtonDxe", "JorvNmiButtonDxe_DeadLoop", "JorvNmiButtonDxe_NoStop"),
                         [](const auto &Info) { return VariantLabel(Info.param); });

}  // namespace
