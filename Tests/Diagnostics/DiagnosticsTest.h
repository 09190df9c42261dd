// The error level, the debug-mask protocol, debug prints and assertions, on the simulated PC: a
// fresh copy of a module variant per test, with helpers named as the contract names things.
#pragma once

#include "Support/PlatformTest.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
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

inline constexpr EFI_GUID DebugMaskProtocolGuid = {
    0x4C8A2451, 0xC207, 0x405B, {0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41}};
inline constexpr EFI_GUID HobListGuid = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID ErrorLevelHandoffGuid = {
    0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};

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

// Bytes placed right below an inaccessible page: a read past their end faults at once, so a walk
// that strays shows as a crash rather than as a lucky value.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<UINT8> &Bytes = {}) {
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t DataPages = Bytes.size() / Page + 1;
    Size_ = (DataPages + 1) * Page;
    Mapping_ = static_cast<UINT8 *>(mmap(nullptr, Size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (Mapping_ == MAP_FAILED || mprotect(Mapping_ + DataPages * Page, Page, PROT_NONE) != 0) {
      ADD_FAILURE() << "cannot map guarded memory";
      std::abort();
    }
    End_ = Mapping_ + DataPages * Page;
    Start_ = End_ - Bytes.size();
    if (!Bytes.empty()) {
      std::memcpy(Start_, Bytes.data(), Bytes.size());
    }
  }
  ~GuardedBytes() { munmap(Mapping_, Size_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  UINT8 *Start() const { return Start_; }
  UINT8 *End() const { return End_; }  // the first inaccessible byte

 private:
  UINT8 *Mapping_ = nullptr;
  size_t Size_ = 0;
  UINT8 *Start_ = nullptr;
  UINT8 *End_ = nullptr;
};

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

inline std::string AssertLine(const std::string &File, UINTN Line, const std::string &Expression) {
  return "ASSERT [JorvNmiButtonDxe] " + File + "(" + std::to_string(Line) + "): " + Expression + "\r\n";
}

class DiagnosticsTest : public PlatformTest {
 protected:
  explicit DiagnosticsTest(const char *Variant = "JorvNmiButtonDxe") : Module(Variant) {}

  EFI_STATUS Initialize() { return JORV_FN(Module, ErrorLevelInitialize)(Image, Firmware.SystemTable()); }
  UINT32 Query() { return JORV_FN(Module, GetDebugPrintErrorLevel)(); }

  EFI_DEBUG_MASK_PROTOCOL *DebugMask() {
    return static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskProtocolGuid));
  }
  // What GetDebugMask writes over a buffer preset with a pattern.
  UINTN ReadDebugMask() {
    UINTN Value = 0xAAAAAAAAAAAAAAAA;
    EXPECT_EQ(DebugMask()->GetDebugMask(DebugMask(), &Value), EFI_SUCCESS);
    return Value;
  }

  void SetCmosLevel(UINT32 Level) {
    for (UINT8 Byte = 0; Byte < 4; ++Byte) {
      Platform.Rtc.Set(UINT8(0x7A + Byte), UINT8(Level >> (8 * Byte)));
    }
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
