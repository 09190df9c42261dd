// SPDX-License-Identifier: MIT
// The formatter behind AsciiSPrint, as the debug library relies on it: what it stores into a sized
// buffer, how it writes line ends, and each conversion the module uses.
#include "Support/PlatformTest.h"

#include <Library/PrintLib.h>

#include <cstring>

namespace {

// One byte of it goes to the NUL, so 255 characters is the longest text a row with this size can
// expect: 256 characters lose the last one.
constexpr UINTN MessageBufferSize = 256;  // the debug library's buffer
// Fill value that marks a byte as not stored. No expected text contains it, so a stored character
// cannot pass for fill; keep that so when adding rows.
constexpr CHAR8 Untouched = '\x5A';

// One call of the formatter and its outcome. Expected is the text without its NUL, and its length
// doubles as the expected return value. NullFormat stands last with a default, so ordinary rows
// leave it out; when set, a null pointer is passed and Format is ignored.
struct FormatCase {
  const char *Name;
  UINTN BufferSize;
  std::string Format;
  std::vector<UINT64> Arguments;  // one 64-bit slot each, as the callers' values arrive
  std::string Expected;
  bool NullFormat = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FormatCase's namespace; a
// failure then shows the row's name instead of a dump of its bytes.
void PrintTo(const FormatCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

// The slot holds only the address, so the string must outlive the test run, as literals and
// Long300 do.
UINT64 Text(const char *String) { return reinterpret_cast<UINT64>(String); }

// Defined ahead of the table because the table takes its c_str() during static initialization,
// which runs in order of definition within a source file.
const std::string Long300(300, 'z');

// Truncation counts characters after line ends are expanded. With 254 'x' and a line feed, the
// carriage return takes index 254 and the NUL index 255, so the line feed is dropped; size 4 with
// "a\nbc" has room for 'a', the pair and the NUL. The empty format must stay first, since
// ReportsNothingOfItsOwn picks it by index.
const FormatCase FormatCases[] = {
    {"EmptyFormat", MessageBufferSize, "", {}, ""},
    {"Text255KeptWhole", MessageBufferSize, std::string(255, 'x'), {}, std::string(255, 'x')},
    {"Text256LosesItsLastCharacter", MessageBufferSize, std::string(255, 'x') + "y", {}, std::string(255, 'x')},
    {"ConversionCutAt255", MessageBufferSize, "%a", {Text(Long300.c_str())}, std::string(255, 'z')},
    {"LineFeedCutAfterItsCarriageReturn", MessageBufferSize, std::string(254, 'x') + "\n", {},
     std::string(254, 'x') + "\r"},
    {"LineFeed", MessageBufferSize, "a\nb", {}, "a\r\nb"},
    {"LineFeedCarriageReturn", MessageBufferSize, "a\n\rb", {}, "a\r\nb"},
    {"CarriageReturnLineFeed", MessageBufferSize, "a\r\nb", {}, "a\r\nb"},
    {"LoneCarriageReturn", MessageBufferSize, "a\rb", {}, "a\rb"},
    {"TwoLineFeeds", MessageBufferSize, "\n\n", {}, "\r\n\r\n"},
    {"PairThenLineFeed", MessageBufferSize, "\n\r\n", {}, "\r\n\r\n"},
    {"ConversionLineFeedCopiedUnchanged", MessageBufferSize, "[%a]", {Text("a\nb\r")}, "[a\nb\r]"},
    {"NullString", MessageBufferSize, "[%a]", {0}, "[<null string>]"},
    {"DecimalZero", MessageBufferSize, "%d", {0}, "0"},
    {"DecimalNegative", MessageBufferSize, "%d", {static_cast<UINT32>(-5)}, "-5"},
    // A 32-bit value's slot has an undefined upper half.
    {"DecimalUsesTheLowHalfOnly", MessageBufferSize, "%d", {0xDEADBEEFFFFFFFFBull}, "-5"},
    {"DecimalInt32Min", MessageBufferSize, "%d", {0x80000000u}, "-2147483648"},
    {"LongDecimalMax", MessageBufferSize, "%ld", {0x7FFFFFFFFFFFFFFFull}, "9223372036854775807"},
    {"LongDecimalMin", MessageBufferSize, "%ld", {0x8000000000000000ull}, "-9223372036854775808"},
    // %u, %x and %X: a 32-bit value from the slot's low half, the whole slot with l or L;
    // no width, no padding, no leading zeros.
    {"UnsignedZero", MessageBufferSize, "%u", {0}, "0"},
    {"UnsignedUsesTheLowHalfOnly", MessageBufferSize, "%u", {0xDEADBEEF00000007ull}, "7"},
    {"UnsignedMax", MessageBufferSize, "%u", {0xFFFFFFFFu}, "4294967295"},
    {"UnsignedIsNeverNegative", MessageBufferSize, "%u", {0x80000000u}, "2147483648"},
    {"LongUnsignedMax", MessageBufferSize, "%lu", {0xFFFFFFFFFFFFFFFFull}, "18446744073709551615"},
    {"LongUnsignedAbove32Bits", MessageBufferSize, "%Lu", {0x100000000ull}, "4294967296"},
    {"HexZero", MessageBufferSize, "%x", {0}, "0"},
    {"HexLowerCase", MessageBufferSize, "%x", {0xDEADBEEFu}, "deadbeef"},
    {"HexUpperCase", MessageBufferSize, "%X", {0xDEADBEEFu}, "DEADBEEF"},
    {"HexNoLeadingZeros", MessageBufferSize, "%x", {0x0000A010u}, "a010"},
    {"HexUsesTheLowHalfOnly", MessageBufferSize, "%X", {0x123456789ABCDEF0ull}, "9ABCDEF0"},
    {"LongHexLowerCase", MessageBufferSize, "%lx", {0x0123456789ABCDEFull}, "123456789abcdef"},
    {"LongHexUpperCase", MessageBufferSize, "%lX", {0xFEDCBA9876543210ull}, "FEDCBA9876543210"},
    {"LongHexAllOnes", MessageBufferSize, "%Lx", {0xFFFFFFFFFFFFFFFFull}, "ffffffffffffffff"},
    {"LongHexZero", MessageBufferSize, "%lX", {0}, "0"},
    {"ConversionsTakeTheirSlotsInOrder", MessageBufferSize, "%u|%x|%X|%lx",
     {10, 0xABCu, 0xABCu, 0x1FFFFFFFFull}, "10|abc|ABC|1ffffffff"},
    {"StatusSuccess", MessageBufferSize, "%r", {EFI_SUCCESS}, "Success"},
    {"StatusInvalidParameter", MessageBufferSize, "%r", {EFI_INVALID_PARAMETER}, "Invalid Parameter"},
    {"StatusDeviceError", MessageBufferSize, "%r", {EFI_DEVICE_ERROR}, "Device Error"},
    {"StatusOutOfResources", MessageBufferSize, "%r", {EFI_OUT_OF_RESOURCES}, "Out of Resources"},
    {"StatusNotFound", MessageBufferSize, "%r", {EFI_NOT_FOUND}, "Not Found"},
    {"StatusAlreadyStarted", MessageBufferSize, "%r", {EFI_ALREADY_STARTED}, "Already Started"},
    {"StatusLoadError", MessageBufferSize, "%r", {EFI_LOAD_ERROR}, "Load Error"},
    {"StatusUnsupported", MessageBufferSize, "%r", {EFI_UNSUPPORTED}, "Unsupported"},
    {"StatusBufferTooSmall", MessageBufferSize, "%r", {EFI_BUFFER_TOO_SMALL}, "Buffer Too Small"},
    {"StatusNotReady", MessageBufferSize, "%r", {EFI_NOT_READY}, "Not Ready"},
    {"StatusAccessDenied", MessageBufferSize, "%r", {EFI_ACCESS_DENIED}, "Access Denied"},
    {"StatusTimeOut", MessageBufferSize, "%r", {EFI_TIMEOUT}, "Time Out"},
    {"StatusAborted", MessageBufferSize, "%r", {EFI_ABORTED}, "Aborted"},
    {"StatusSecurityViolation", MessageBufferSize, "%r", {EFI_SECURITY_VIOLATION}, "Security Violation"},
    {"StatusUnknown", MessageBufferSize, "%r", {0x8000000000000063ull}, "0x8000000000000063"},
    // Statuses that share a named status's low bits are not that status.
    {"StatusNotFoundWithoutTheErrorBit", MessageBufferSize, "%r", {0x0Eu}, "0xE"},
    {"StatusNotFoundWithAnotherHighBit", MessageBufferSize, "%r", {0xC00000000000000Eull}, "0xC00000000000000E"},
    {"StatusNotFoundPlus128", MessageBufferSize, "%r", {0x800000000000008Eull}, "0x800000000000008E"},
    {"StatusZeroLowBitsWithTheErrorBit", MessageBufferSize, "%r", {0x8000000000000000ull}, "0x8000000000000000"},
    {"StatusCheckBanner", MessageBufferSize, "\nASSERT_EFI_ERROR (Status = %r)\n", {EFI_NOT_FOUND},
     "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n"},
    {"AssertionLine", MessageBufferSize, "ASSERT [%a] %a(%d): %a\n",
     {Text("JorvNmiButtonDxe"), Text("String.cpp"), 42, Text("Length < 7")},
     "ASSERT [JorvNmiButtonDxe] String.cpp(42): Length < 7\r\n"},
    {"Percent", MessageBufferSize, "100%%", {}, "100%"},
    {"BufferSizeOne", 1, "abc", {}, ""},
    {"BufferSizeFour", 4, "a\nbc", {}, "a\r\n"},
};

// Cases where nothing may be stored at all, not even a NUL.
const FormatCase UntouchedCases[] = {
    {"BufferSizeZero", 0, "abc", {}, ""},
    {"NullFormat", MessageBufferSize, "", {}, "", true},
};

class FormatterTest : public PlatformTest {
 protected:
  // Runs one row against a freshly filled buffer and returns the formatter's count; the tests then
  // inspect Buffer.
  UINTN Format(const FormatCase &Case) {
    std::memset(Buffer, Untouched, sizeof(Buffer));
    // Slots a row does not fill stay zero. The copy has no bound of its own, so a row may carry at
    // most four arguments.
    UINT64 Slot[4] = {};
    std::copy(Case.Arguments.begin(), Case.Arguments.end(), Slot);
    // All four slots are passed whatever the format consumes; surplus variadic arguments are
    // ignored. The size is the row's, not the real size of Buffer.
    return Print(Buffer, Case.BufferSize, Case.NullFormat ? nullptr : Case.Format.c_str(), Slot[0], Slot[1], Slot[2],
                 Slot[3]);
  }

  // Must be declared before Print, whose initializer uses it: members are initialized in
  // declaration order.
  Sim::LoadedModule Module;
  decltype(::AsciiSPrint) *Print = JORV_FN(Module, AsciiSPrint);
  // The 64 bytes past the largest size passed catch an overrun as changed fill, inside memory the
  // fixture owns.
  CHAR8 Buffer[MessageBufferSize + 64];
};

class FormatterStoresTest : public FormatterTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatterStoresTest, StoresTheTextAndANulAndCountsTheCharacters) {
  const FormatCase &Case = GetParam();
  // Has to precede Format, which copies the arguments into four slots.
  ASSERT_LE(Case.Arguments.size(), 4u);
  const UINTN Count = Format(Case);
  // The bounded length keeps the comparison inside Buffer even when no NUL was stored.
  EXPECT_EQ(std::string(Buffer, ::strnlen(Buffer, sizeof(Buffer))), Case.Expected);
  // The count covers characters stored, not those the format called for: 300 'z' cut to fit return
  // 255.
  EXPECT_EQ(Count, Case.Expected.size());
  // Starts one past the NUL, so it also covers the unused part within BufferSize: the formatter
  // must not pad with zeros.
  for (size_t Index = Case.Expected.size() + 1; Index < sizeof(Buffer); ++Index) {
    ASSERT_EQ(Buffer[Index], Untouched) << "byte " << Index << " written beyond the NUL";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatterStoresTest, ::testing::ValuesIn(FormatCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A fixture apart from FormatterStoresTest, because that test requires a NUL and these rows forbid
// one.
class FormatterLeavesBufferTest : public FormatterTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatterLeavesBufferTest, StoresNothingAndReturnsZero) {
  EXPECT_EQ(Format(GetParam()), 0u);
  // Starts at 0, since even an empty string's NUL would be a store here.
  for (size_t Index = 0; Index < sizeof(Buffer); ++Index) {
    ASSERT_EQ(Buffer[Index], Untouched) << "byte " << Index << " written";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatterLeavesBufferTest, ::testing::ValuesIn(UntouchedCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A null format is reported once, by the debug print that passes it; the formatter itself reports
// nothing and calls no firmware.
TEST_F(FormatterTest, ReportsNothingOfItsOwn) {
  Format(FormatCases[0]);
  // The null-format row, picked by position; reordering UntouchedCases would change what this test
  // covers.
  Format(UntouchedCases[1]);
  EXPECT_TRUE(Platform.Bus.Accesses().empty());
  // Stricter than TearDown, which objects only to unexpected services: here no firmware call at
  // all may be recorded.
  EXPECT_TRUE(Firmware.Calls().empty());
}

}  // namespace
