// SPDX-License-Identifier: MIT
// Every input kept for a fuzz target (its seed corpus and any crash it ever found, under
// Tests/Fuzz/corpus/<target> and Tests/Fuzz/regressions/<target>) is replayed through the target's check on a
// module copy loaded fresh for it. Inputs added later join at the next test run.
#include <gtest/gtest.h>

#include "Checks/FuzzChecks.h"
#include "ModuleLoader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Turns each kept input file into a test of its own. KeptInputs gathers the files target by
// target, TestName derives a test name from each, and the test body hands the file's bytes to the
// target's check, with entry points taken from a module loaded for that test. An empty string from
// the check is a pass; other text is shown as the failure.
struct KeptInput {
  const FuzzChecks::FuzzTarget *Target;
  std::string Kind;  // "corpus" or "regressions"
  std::filesystem::path File;
};

void PrintTo(const KeptInput &Input, std::ostream *Out) { *Out << Input.File.string(); }

std::vector<KeptInput> KeptInputs() {
  std::vector<KeptInput> Inputs;
  for (const FuzzChecks::FuzzTarget &Target : FuzzChecks::FuzzTargets) {
    for (const char *Kind : {"corpus", "regressions"}) {
      const std::filesystem::path Directory = std::filesystem::path(JORV_FUZZ_DIR) / Kind / Target.Name;
      // Either directory may be absent for a target; directory_iterator would throw on a missing
      // one.
      if (!std::filesystem::is_directory(Directory)) {
        continue;
      }
      std::vector<std::filesystem::path> Files;
      for (const auto &Entry : std::filesystem::directory_iterator(Directory)) {
        // Dot files such as .gitkeep are not inputs.
        if (Entry.is_regular_file() && Entry.path().filename().string().front() != '.') {
          Files.push_back(Entry.path());
        }
      }
      // directory_iterator promises no order, so sorting keeps the test order the same from run to
      // run.
      std::sort(Files.begin(), Files.end());
      for (const auto &File : Files) {
        Inputs.push_back({&Target, Kind, File});
      }
    }
  }
  return Inputs;
}

std::string TestName(const testing::TestParamInfo<KeptInput> &Info) {
  std::string Name = std::string(Info.param.Target->Name) + "_" + Info.param.Kind + "_" +
                     Info.param.File.filename().string();
  // GoogleTest takes only letters, digits and underscores here: crash-1a.bin becomes crash_1a_bin.
  // The cast keeps a negative char out of isalnum.
  std::replace_if(Name.begin(), Name.end(), [](char Character) { return !std::isalnum(UINT8(Character)); }, '_');
  return Name;
}

class FuzzReplay : public testing::TestWithParam<KeptInput> {};

TEST_P(FuzzReplay, KeepsEveryRule) {
  std::ifstream Stream(GetParam().File, std::ios::binary);
  ASSERT_TRUE(Stream) << "cannot read " << GetParam().File;
  const std::vector<UINT8> Bytes{std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};

  // Must outlive Driver, whose pointers lead into this module copy.
  const Sim::LoadedModule Module;
  const FuzzChecks::DriverEntryPoints Driver = {
      JORV_FN(Module, ErrorLevelInitialize), JORV_FN(Module, JorvRegisterPostMessage),
      JORV_FN(Module, AsciiSPrint),          JORV_FN(Module, AsciiVSPrint),
      JORV_FN(Module, SerialPortWrite),      Module.Variable<EFI_BOOT_SERVICES *>("gBS"),
  };
  EXPECT_EQ(GetParam().Target->Check(Driver, Bytes.data(), Bytes.size()), "") << GetParam().File;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzReplay, testing::ValuesIn(KeptInputs()), TestName);

}  // namespace
