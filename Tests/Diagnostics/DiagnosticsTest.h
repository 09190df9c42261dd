// SPDX-License-Identifier: MIT
// The error level, the debug-mask protocol, debug prints and assertions, on the simulated PC: a
// fresh copy of a module variant per test, with helpers named as the contract names things.
#pragma once

#include "GuardedMemory.h"
#include "PortContract.h"
#include "Support/AssertLine.h"
#include "Firmware/Guids.h"
#include "Support/PlatformTest.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// After the standard headers: the debug library's macros (ASSERT, CR) must not reach them.
#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Protocol/DebugMask.h>

namespace Diagnostics {

using namespace Contract;
using Sim::In8;
using Sim::Out32;
using Sim::Out8;
using Sim::Trace;

// CMOS 0x7A..0x7D preset by CmosLevel below, least significant byte first.
inline constexpr UINT32 CmosLevel = 0x04030201;
inline Trace CmosLevelRead() { return ErrorLevelLookup(0x01, 0x02, 0x03, 0x04); }

inline std::string InstallText() {
  return "InstallMultipleProtocolInterfaces(handle 1, 4C8A2451-C207-405B-9694-99EA13251341) -> Success";
}

// The line of a driver source on which Text first appears: an assertion reports its site's line.
inline UINTN SourceLine(const std::string &RelativePath, const std::string &Text) {
  std::ifstream Source(std::string(JORV_SOURCE_ROOT) + "/" + RelativePath);
  std::string Line;
  for (UINTN Number = 1; std::getline(Source, Line); ++Number) {
    if (Line.find(Text) != std::string::npos) {
      return Number;
    }
  }
  ADD_FAILURE() << "no \"" << Text << "\" in " << RelativePath;
  return 0;
}

class DiagnosticsTest : public PlatformTest {
 protected:
  // Prints and assertions are made without the console's start routing the UARTs: a board whose
  // chipset decodes them.
  explicit DiagnosticsTest(const char *Variant = "JorvNmiButtonDxe") : Module(Variant) { Platform.DecodeUartsByChipset(); }

  EFI_STATUS Initialize() { return JORV_FN(Module, ErrorLevelInitialize)(Image, Firmware.SystemTable()); }
  UINT32 Query() { return JORV_FN(Module, GetDebugPrintErrorLevel)(); }

  EFI_DEBUG_MASK_PROTOCOL *DebugMask() {
    return static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskGuid));
  }
  // What GetDebugMask writes over a buffer preset with a pattern.
  UINTN ReadDebugMask() {
    UINTN Value = 0xAAAAAAAAAAAAAAAA;
    EXPECT_EQ(DebugMask()->GetDebugMask(DebugMask(), &Value), EFI_SUCCESS);
    return Value;
  }

  // Start-up at TPL_APPLICATION with CMOS holding 0 settles the level at 0; the protocol then sets
  // Level. The records start empty afterwards.
  void SettleLevel(UINT32 Level) {
    ASSERT_EQ(Initialize(), EFI_SUCCESS);
    ASSERT_NE(DebugMask(), nullptr);
    DebugMask()->SetDebugMask(DebugMask(), Level);
    Platform.Bus.ClearTrace();
    Firmware.ClearCalls();
  }

  EFI_HANDLE Image = Firmware.CreateImageHandle();
  Sim::LoadedModule Module;
};

}  // namespace Diagnostics
