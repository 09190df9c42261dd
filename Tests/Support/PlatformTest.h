// The base of tests that run on the simulated PC: a platform and a firmware, fresh for each test.
// A derived fixture (or the test) loads the module copy it needs after them, so the copy goes
// before the firmware it ran on.
#pragma once

#include <gtest/gtest.h>

#include "Firmware/SimFirmware.h"
#include "ModuleLoader.h"
#include "SimPlatform.h"

#include <string>

class PlatformTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(Firmware.UnexpectedCalls().empty())
        << "services the driver has no business calling: " << ::testing::PrintToString(Firmware.UnexpectedCalls());
  }

  // The text sent on each serial line so far.
  std::string Com1() const { return Platform.Com1.Transmitted(); }
  std::string Com2() const { return Platform.Com2.Transmitted(); }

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
