// SPDX-License-Identifier: MIT
// Port I/O through the module: one access per call, at the width asked, and an alignment check
// that reports a misaligned port without holding the access back.
#include "Support/AssertLine.h"
#include "Support/PlatformTest.h"

#include <Library/IoLib.h>

#include <functional>

using namespace Sim;

namespace {

struct PortCase {
  const char *Name;
  std::function<UINT32(const LoadedModule &)> Call;
  PortAccess Access;
  UINT32 Result;
  const char *Check;  // the alignment assertion's text; null when the port is aligned
};

void PrintTo(const PortCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

const PortCase PortCases[] = {
    {"Read8AnyPort", [](const LoadedModule &M) { return JORV_FN(M, IoRead8)(0x3FD); }, In8(0x3FD, 0x60), 0x60, nullptr},
    {"Write8AnyPort", [](const LoadedModule &M) { return JORV_FN(M, IoWrite8)(0x4F, 0x03); }, Out8(0x4F, 0x03), 0x03,
     nullptr},
    {"Read16Aligned", [](const LoadedModule &M) { return JORV_FN(M, IoRead16)(0x402); }, In16(0x402), 0xFFFF, nullptr},
    {"Write16Aligned", [](const LoadedModule &M) { return JORV_FN(M, IoWrite16)(0x402, 0xBEEF); },
     Out16(0x402, 0xBEEF), 0xBEEF, nullptr},
    {"Read32Aligned", [](const LoadedModule &M) { return JORV_FN(M, IoRead32)(0xCFC); }, In32(0xCFC), 0xFFFFFFFF,
     nullptr},
    {"Write32LoopMarker", [](const LoadedModule &M) { return JORV_FN(M, IoWrite32)(0xE8, 0x4C6F6F70); },
     Out32(0xE8, 0x4C6F6F70), 0x4C6F6F70, nullptr},
    {"Read16Odd", [](const LoadedModule &M) { return JORV_FN(M, IoRead16)(0x3F9); }, In16(0x3F9), 0, "(Port & 1) == 0"},
    {"Write16Odd", [](const LoadedModule &M) { return JORV_FN(M, IoWrite16)(0x403, 0x1234); }, Out16(0x403, 0x1234),
     0x1234, "(Port & 1) == 0"},
    {"Read32TwoAligned", [](const LoadedModule &M) { return JORV_FN(M, IoRead32)(0xCFE); }, In32(0xCFE), 0xFFFFFFFF,
     "(Port & 3) == 0"},
    {"Write32Odd", [](const LoadedModule &M) { return JORV_FN(M, IoWrite32)(0xE9, 0x4C456E64); },
     Out32(0xE9, 0x4C456E64), 0x4C456E64, "(Port & 3) == 0"},
};

class IoLibTest : public PlatformTest, public ::testing::WithParamInterface<PortCase> {
 protected:
  // An alignment assertion goes out without the console's start: a board whose chipset decodes the UARTs.
  IoLibTest() { Platform.DecodeUartsByChipset(); }
  LoadedModule Module;
};

TEST_P(IoLibTest, MakesOneAccessAndChecksAlignment) {
  const PortCase &Case = GetParam();
  size_t AccessesAtBreakpoint = 0;
  Platform.OnBreakpoint = [&] { AccessesAtBreakpoint = Platform.Bus.Accesses().size(); };
  const UINT32 Result = Case.Call(Module);
  if (Case.Access.Port != 0x3F9) {  // a 16-bit read of IER has no meaningful value
    EXPECT_EQ(Result, Case.Result);
  }
  if (Case.Check == nullptr) {
    EXPECT_TRACE(Platform.Bus.Accesses(), Case.Access);
    EXPECT_EQ(Platform.Breakpoints(), 0u);
    return;
  }
  EXPECT_TRUE(IsAssertLine(Com1(), "IoLib.cpp", Case.Check));
  EXPECT_EQ(Com2(), Com1());
  EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>{0xD2});
  EXPECT_EQ(Platform.Breakpoints(), 1u);
  // Reported first, then made all the same.
  EXPECT_TRACE(Platform.Bus.AccessesTo({Case.Access.Port}), Case.Access);
  ASSERT_FALSE(Platform.Bus.Accesses().empty());
  EXPECT_EQ(Platform.Bus.Accesses().back(), Case.Access);
  EXPECT_EQ(AccessesAtBreakpoint, Platform.Bus.Accesses().size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, IoLibTest, ::testing::ValuesIn(PortCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
