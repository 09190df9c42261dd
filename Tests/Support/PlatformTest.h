// SPDX-License-Identifier: MIT
// The base of tests that run on the simulated PC: a platform and a firmware, fresh for each test.
// A derived fixture (or the test) loads the module copy it needs after them, so the copy goes
// before the firmware it ran on.
#pragma once

#include <gtest/gtest.h>

#include "Firmware/SimFirmware.h"
#include "ModuleLoader.h"
#include "SimPlatform.h"
#include "Support/AssertLine.h"

#include <string>
#include <vector>

class PlatformTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(Firmware.UnexpectedCalls().empty())
        << "services the driver has no business calling: " << ::testing::PrintToString(Firmware.UnexpectedCalls());
  }

  // The text sent on each serial line so far.
  std::string Com1() const { return Platform.Com1.Transmitted(); }
  std::string Com2() const { return Platform.Com2.Transmitted(); }

  // The serial text with assertion line numbers masked; both lines must carry the same bytes.
  std::string Serial() const {
    EXPECT_EQ(Com2(), Com1()) << "both serial lines carry the same bytes";
    return MaskLineNumbers(Com1());
  }

  // Each assertion line in SerialText was followed by the diagnostic code and a breakpoint, and
  // nothing else reached the diagnostic port.
  void ExpectStopsFor(const std::string &SerialText) const {
    const size_t Assertions = CountOf(SerialText, "ASSERT [");
    EXPECT_EQ(Platform.Breakpoints(), Assertions);
    EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>(Assertions, 0xD2));
  }

  // CMOS 0x7A..0x7D hold the error level, least significant byte first.
  void SetCmosLevel(UINT32 Level) {
    for (UINT8 Byte = 0; Byte < 4; ++Byte) {
      Platform.Rtc.Set(static_cast<UINT8>(0x7A + Byte), static_cast<UINT8>(Level >> (8 * Byte)));
    }
  }

  Sim::SimPlatform Platform;
  Sim::SimFirmware Firmware;
};

// EXPECT_TRACE(Platform.Bus.Accesses(), Out8(0x4E, 0x07), In8(0x4F)) << "why": on a mismatch both
// traces are printed side by side with the first difference marked. A Trace may stand for the
// list; no list at all expects no access.
inline ::testing::AssertionResult TracesMatch(const char *ActualText, const char *, const ::Sim::Trace &Actual,
                                              const ::Sim::Trace &Expected) {
  const std::string Difference = ::Sim::CompareTraces(Actual, Expected);
  if (Difference.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ActualText << ": " << Difference;
}

#define EXPECT_TRACE(Actual, ...) EXPECT_PRED_FORMAT2(TracesMatch, Actual, (::Sim::Trace{__VA_ARGS__}))
#define ASSERT_TRACE(Actual, ...) ASSERT_PRED_FORMAT2(TracesMatch, Actual, (::Sim::Trace{__VA_ARGS__}))
