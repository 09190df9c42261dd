// SPDX-License-Identifier: MIT
// The libFuzzer entry point of one target (JORV_FUZZ_TARGET names it), over the driver linked into
// this executable. A broken rule is a crash, so libFuzzer keeps the input that broke it.
#include "Checks/FuzzChecks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const FuzzChecks::FuzzTarget &ThisTarget() {
  for (const FuzzChecks::FuzzTarget &Target : FuzzChecks::FuzzTargets) {
    if (std::strcmp(Target.Name, JORV_FUZZ_TARGET) == 0) {
      return Target;
    }
  }
  std::fprintf(stderr, "no fuzz check named %s\n", JORV_FUZZ_TARGET);
  std::abort();
}

// The driver's module state is not reset between inputs: each check drives only entry points
// whose outcome does not depend on what earlier inputs left behind.
constexpr FuzzChecks::DriverEntryPoints LinkedDriver = {
    ErrorLevelInitialize, JorvRegisterPostMessage, AsciiSPrint, AsciiVSPrint, SerialPortWrite, &gBS,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const FuzzChecks::FuzzTarget &Target = ThisTarget();
  const std::string Failure = Target.Check(LinkedDriver, Data, Size);
  if (!Failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", Target.Name, Failure.c_str());
    std::abort();
  }
  return 0;
}
