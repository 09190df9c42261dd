// SPDX-License-Identifier: MIT
// The CHAR16 and ASCII string routines at their limits.
#include "Support/AssertLine.h"
#include "Support/PlatformTest.h"

#include <Library/BaseLib.h>

#include <optional>

namespace {

// Calls the string routines of a loaded module on a simulated platform and checks two things: the
// value each returns, and the traces an assertion leaves, namely breakpoints, text on both serial
// ports and a diagnostic code. The length routines run as rows of one parameterized test, so a new
// limit case is a new row. The copy, append and ASCII tests use the fixture directly, with a new
// module and platform for each test.
constexpr UINTN MaximumLength = 1000000;  // CHAR16 characters, the build's limit
const char LengthCheck[] = "Length < BuildSettings::MaximumUnicodeStringLength";

class StringLibTest : public PlatformTest {
 protected:
  // An assertion goes out without the console's start: a board whose chipset decodes the UARTs.
  StringLibTest() { Platform.DecodeUartsByChipset(); }
  Sim::LoadedModule Module;
};

struct LengthCase {
  const char *Name;
  bool Size;  // StrSize rather than StrLen
  UINTN Length;
  std::optional<UINTN> Result;  // unset: the result past the limit is not part of the contract
};

void PrintTo(const LengthCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

class StrLenLimitTest : public StringLibTest, public ::testing::WithParamInterface<LengthCase> {};

// The maximum is exclusive: 999,999 characters pass in silence, 1,000,000 assert.
TEST_P(StrLenLimitTest, AssertsOnceOnlyPastTheMaximum) {
  const LengthCase &Case = GetParam();
  const std::u16string String(Case.Length, u'w');
  const UINTN Result = Case.Size ? JORV_FN(Module, StrSize)(String.c_str()) : JORV_FN(Module, StrLen)(String.c_str());
  if (Case.Result) {
    EXPECT_EQ(Result, *Case.Result);
  }
  if (Case.Length < MaximumLength) {
    EXPECT_EQ(Platform.Breakpoints(), 0u);
    EXPECT_EQ(Com1(), "");
    EXPECT_TRUE(Platform.PostCode.Values().empty());
  } else {
    // Exactly one of each trace: a StrSize that asserted once for the length and again for the
    // size would fail its row here.
    EXPECT_EQ(Platform.Breakpoints(), 1u);
    EXPECT_TRUE(IsAssertLine(Com1(), "String.cpp", LengthCheck));
    EXPECT_EQ(Com2(), Com1());
    EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>{0xD2});
  }
}

// StrSize counts bytes with the terminator, so the longest accepted string gives (999,999 + 1) * 2
// = 2,000,000, and the empty one gives 2.
INSTANTIATE_TEST_SUITE_P(Rows, StrLenLimitTest,
                         ::testing::Values(LengthCase{"StrLenEmpty", false, 0, 0},
                                           LengthCase{"StrSizeEmpty", true, 0, 2},
                                           LengthCase{"StrLenLongest", false, MaximumLength - 1, MaximumLength - 1},
                                           LengthCase{"StrSizeLongest", true, MaximumLength - 1, 2 * MaximumLength},
                                           LengthCase{"StrLenTooLong", false, MaximumLength, std::nullopt},
                                           LengthCase{"StrSizeTooLong", true, MaximumLength, std::nullopt},
                                           LengthCase{"StrLenFarTooLong", false, MaximumLength + 100, std::nullopt}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(StringLibTest, StrCpyAndStrCatWriteTheStringAndItsTerminatorOnly) {
  CHAR16 Buffer[10];
  // The filler shows a write past the terminator: after "abc", index 3 must be zero and index 4
  // still '#'.
  std::fill(std::begin(Buffer), std::end(Buffer), u'#');
  EXPECT_EQ(JORV_FN(Module, StrCpy)(Buffer, u"abc"), Buffer);
  // The explicit lengths keep the comparison going past the terminator, where a plain C-string
  // comparison would stop.
  EXPECT_EQ(std::u16string(Buffer, 5), std::u16string(u"abc\0#", 5));
  EXPECT_EQ(JORV_FN(Module, StrCat)(Buffer, u"de"), Buffer);
  EXPECT_EQ(std::u16string(Buffer, 7), std::u16string(u"abcde\0#", 7));
  JORV_FN(Module, StrCat)(Buffer, u"");
  EXPECT_EQ(std::u16string(Buffer), u"abcde");
  EXPECT_EQ(Platform.Breakpoints(), 0u);
}

TEST_F(StringLibTest, AsciiStringsHaveNoMaximum) {
  const std::string Long(3 * MaximumLength, 'a');
  EXPECT_EQ(JORV_FN(Module, AsciiStrLen)(Long.c_str()), 3 * MaximumLength);
  EXPECT_EQ(JORV_FN(Module, AsciiStrLen)(""), 0u);
  EXPECT_EQ(Platform.Breakpoints(), 0u);
}

}  // namespace
