// SPDX-License-Identifier: MIT
// What a stuck COM2 costs the boot at each rate CMOS selects, in simulated time: a boot that
// programs the console and writes one line with COM2 stuck, against the same boot with COM2
// working, and that cost against the time a full 16-byte burst takes to drain at the rate.
#include "StuckPortCost.h"

#include "ModuleLoader.h"
#include "SimPlatform.h"

#include <cstdio>
#include <string>

#include <Library/SerialPortLib.h>

namespace {

struct Rate {
  UINT32 Baud;
  UINT8 Cmos;  // CMOS 0x6F, bits 2:1
};
constexpr Rate Rates[] = {{115200, 0x00}, {57600, 0x02}, {19200, 0x04}, {9600, 0x06}};

const std::string Line = "ASSERT [JorvNmiButtonDxe] JorvRegisterPostMessageDxeLib.cpp(76): IsMessageFound\r\n";

UINT16 DivisorOf(const Rate &At) { return static_cast<UINT16>(Contract::UartClockBaud / At.Baud); }

struct Boot {
  UINT64 Ns;          // simulated time at the end
  unsigned Com2Reads;  // LSR reads of COM2
};

// A boot whose ports already run at the rate, so the first wait for COM2 is the first write's.
Boot Run(const std::string &Variant, const Rate &At, bool Com2Stuck) {
  Sim::SimPlatform Platform;
  Platform.Rtc.Set(Contract::CmosSerialSettings, At.Cmos);
  Platform.Com1.SetDivisor(DivisorOf(At));
  Platform.Com2.SetDivisor(DivisorOf(At));
  if (Com2Stuck) {
    Platform.Com2.SetStuck();
  }
  Sim::LoadedModule Module{Variant};
  JORV_FN(Module, SerialPortInitialize)();
  JORV_FN(Module, SerialPortWrite)(reinterpret_cast<const UINT8 *>(Line.data()), Line.size());
  return {Platform.Bus.Clock.NowNs(), Platform.Com2.LsrReads()};
}

}  // namespace

std::string StuckPortCosts(const std::string &Variant) {
  std::string Table =
      "\nA stuck COM2 at each rate, in simulated time (1 us a port access): the boot that writes one\n"
      "line, against the same boot with COM2 working; a burst is 16 characters of 10 bits\n";
  char Row[128];
  std::snprintf(Row, sizeof(Row), "  %6s  %12s  %14s  %12s  %8s\n", "baud", "burst drain", "COM2 LSR reads",
                "stuck cost", "/ drain");
  Table += Row;
  for (const Rate &At : Rates) {
    const double DrainMs =
        static_cast<double>(Contract::BurstBytes * Sim::Uart16550::CharacterNs(Contract::Lcr8N1, DivisorOf(At))) / 1e6;
    const Boot Working = Run(Variant, At, false);
    const Boot Stuck = Run(Variant, At, true);
    const double CostMs = static_cast<double>(Stuck.Ns - Working.Ns) / 1e6;
    std::snprintf(Row, sizeof(Row), "  %6u  %9.2f ms  %14u  %9.2f ms  %8.2f\n", At.Baud, DrainMs, Stuck.Com2Reads,
                  CostMs, CostMs / DrainMs);
    Table += Row;
  }
  return Table;
}
