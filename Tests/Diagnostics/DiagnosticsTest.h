// SPDX-License-Identifier: MIT
// The error level, the debug-mask protocol, debug prints and assertions, on the simulated PC: a
// fresh copy of a module variant per test, with helpers named as the contract names things.
#pragma once

#include "Support/AssertLine.h"
#include "Support/GuardedMemory.h"
#include "Support/Guids.h"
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

using Sim::In8;
using Sim::Out32;
using Sim::Out8;
using Sim::Trace;

inline constexpr UINT16 CmosIndex = 0x70;
inline constexpr UINT16 CmosData = 0x71;
inline constexpr UINT16 PostCodePort = 0xCB0;
inline constexpr UINT16 LoopMarkerPort = 0xE8;
inline constexpr UINT8 AssertPostCode = 0xD2;
inline constexpr UINT32 LoopEnter = 0x4C6F6F70;  // "Loop"
inline constexpr UINT32 LoopLeave = 0x4C456E64;  // "LEnd"

// CMOS 0x7A..0x7D preset by CmosLevel below, least significant byte first.
inline constexpr UINT32 CmosLevel = 0x04030201;
inline Trace CmosLevelRead() {
  return {
      Out8(CmosIndex, 0x7A), In8(CmosData, 0x01), Out8(CmosIndex, 0x7B), In8(CmosData, 0x02),
      Out8(CmosIndex, 0x7C), In8(CmosData, 0x03), Out8(CmosIndex, 0x7D), In8(CmosData, 0x04),
  };
}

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
  explicit DiagnosticsTest(const char *Variant = "JorvNmiButtonDxe") : Module(Variant) {}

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
