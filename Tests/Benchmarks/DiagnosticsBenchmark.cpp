// SPDX-License-Identifier: MIT
// Two costs of the diagnostic path, measured in one run and printed as ratios at the end:
//  1. our formatter (AsciiSPrint of a loaded module copy) against the C library's vsnprintf on
//     the assertion line's format;
//  2. a debug print that the current level rejects against an empty call through a pointer;
// then what a stuck COM2 costs the boot at each rate (StuckPortCost.cpp).
// Usage: jorv_benchmarks [--module=<variant>] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Firmware/SimFirmware.h"
#include "ModuleLoader.h"
#include "SimPlatform.h"
#include "StuckPortCost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/PrintLib.h>

namespace {

constexpr const CHAR8 AssertFormat[] = "ASSERT [%a] %a(%d): %a\n";
constexpr const char LibcAssertFormat[] = "ASSERT [%s] %s(%d): %s\n";  // %a is a float conversion there
constexpr const CHAR8 ModuleName[] = "JorvNmiButtonDxe";
constexpr const CHAR8 FileName[] = "JorvRegisterPostMessageDxeLib.cpp";
constexpr UINTN LineNumber = 123;
constexpr const CHAR8 Expression[] = "FinalMsg != ((void *) 0)";

constexpr UINTN VerboseLevel = 0x4;  // outside the hook levels, so a rejected print is not formatted

decltype(&::AsciiSPrint) gAsciiSPrint = nullptr;
decltype(&::DebugPrint) gDebugPrint = nullptr;

// Like AsciiSPrint over AsciiVSPrint: a variadic front over the va_list worker.
__attribute__((noinline)) int LibcSPrint(char *Buffer, size_t Size, const char *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  const int Count = std::vsnprintf(Buffer, Size, Format, Marker);
  va_end(Marker);
  return Count;
}

__attribute__((noinline)) void EmptyFunction() { asm volatile(""); }
void (*volatile gEmptyFunction)() = EmptyFunction;

void AsciiSPrintAssertLine(benchmark::State &State) {
  CHAR8 Buffer[256];
  for (auto _ : State) {
    UINTN Count = gAsciiSPrint(Buffer, sizeof(Buffer), AssertFormat, ModuleName, FileName, LineNumber, Expression);
    benchmark::DoNotOptimize(Count);
    benchmark::ClobberMemory();
  }
}

void VsnprintfAssertLine(benchmark::State &State) {
  char Buffer[256];
  for (auto _ : State) {
    int Count = LibcSPrint(Buffer, sizeof(Buffer), LibcAssertFormat, ModuleName, FileName, int(LineNumber), Expression);
    benchmark::DoNotOptimize(Count);
    benchmark::ClobberMemory();
  }
}

void RejectedDebugPrint(benchmark::State &State) {
  for (auto _ : State) {
    gDebugPrint(VerboseLevel, "%a(%d): %a\n", FileName, LineNumber, Expression);
    benchmark::ClobberMemory();
  }
}

void EmptyCall(benchmark::State &State) {
  for (auto _ : State) {
    gEmptyFunction();
    benchmark::ClobberMemory();
  }
}

// The console table as usual, and each benchmark's time per iteration kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so a redirected run stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &Each : Runs) {
      if (Each.run_type == Run::RT_Iteration && !Each.error_occurred) {
        Nanoseconds[Each.run_name.function_name] = Each.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(Runs);
  }

  void PrintRatio(const char *Title, const std::string &Measured, const std::string &Reference) const {
    const auto First = Nanoseconds.find(Measured);
    const auto Second = Nanoseconds.find(Reference);
    if (First == Nanoseconds.end() || Second == Nanoseconds.end() || Second->second <= 0) {
      std::printf("%-44s (not run)\n", Title);
      return;
    }
    std::printf("%-44s %9.2f ns / %9.2f ns = %6.2f\n", Title, First->second, Second->second,
                First->second / Second->second);
  }

  std::map<std::string, double> Nanoseconds;
};

[[noreturn]] void Fail(const char *Message) {
  std::fprintf(stderr, "jorv_benchmarks: %s\n", Message);
  std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  std::string Variant = "JorvNmiButtonDxe_Bench";
  std::vector<char *> Arguments;
  for (int Index = 0; Index < argc; ++Index) {
    const std::string Argument = argv[Index];
    if (Argument.rfind("--module=", 0) == 0) {
      Variant = Argument.substr(std::strlen("--module="));
    } else {
      Arguments.push_back(argv[Index]);
    }
  }
  int Count = static_cast<int>(Arguments.size());
  benchmark::Initialize(&Count, Arguments.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Arguments.data())) {
    return 1;
  }

  // Measured on platforms of their own, before this run's; printed at the end.
  const std::string StuckCosts = StuckPortCosts(Variant);

  Sim::SimPlatform Platform{Sim::ChipsetDecodedUarts()};  // the console runs without the Super I/O's routing
  Sim::SimFirmware Firmware;
  EFI_HANDLE Image = Firmware.CreateImageHandle();
  Sim::LoadedModule Module{Variant};
  gAsciiSPrint = JORV_FN(Module, AsciiSPrint);
  gDebugPrint = JORV_FN(Module, DebugPrint);

  // CMOS holds 0 and start-up runs at TPL_APPLICATION: the level settles at 0 here.
  if (JORV_FN(Module, ErrorLevelInitialize)(Image, Firmware.SystemTable()) != EFI_SUCCESS) {
    Fail("the error-level initialiser failed");
  }
  Firmware.ClearCalls();
  Platform.Bus.ClearTrace();
  gDebugPrint(VerboseLevel, "%a\n", "rejected");
  if (JORV_FN(Module, GetDebugPrintErrorLevel)() != 0 || !Firmware.Calls().empty() ||
      !Platform.Bus.Accesses().empty()) {
    Fail("the level is not settled at 0, so the rejected print would measure something else");
  }

  // Both formatters give the same line, apart from the line end.
  CHAR8 Ours[256];
  char Theirs[256];
  gAsciiSPrint(Ours, sizeof(Ours), AssertFormat, ModuleName, FileName, LineNumber, Expression);
  LibcSPrint(Theirs, sizeof(Theirs), LibcAssertFormat, ModuleName, FileName, int(LineNumber), Expression);
  if (std::string(Ours) != std::string(Theirs, std::strlen(Theirs) - 1) + "\r\n") {
    Fail("the two formatters disagree on the assertion line");
  }

  benchmark::RegisterBenchmark("AsciiSPrintAssertLine", AsciiSPrintAssertLine)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("VsnprintfAssertLine", VsnprintfAssertLine)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("RejectedDebugPrint", RejectedDebugPrint)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("EmptyCall", EmptyCall)->Unit(benchmark::kNanosecond);

  RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();

  std::printf("\nModule copy: %s\n", Variant.c_str());
  Reporter.PrintRatio("AsciiSPrint / vsnprintf (assertion line):", "AsciiSPrintAssertLine", "VsnprintfAssertLine");
  Reporter.PrintRatio("rejected DebugPrint / empty call:", "RejectedDebugPrint", "EmptyCall");
  std::fputs(StuckCosts.c_str(), stdout);
  return 0;
}
