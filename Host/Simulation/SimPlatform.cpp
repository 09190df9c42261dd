// SPDX-License-Identifier: MIT
#include "SimPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace Sim {

namespace {
SimPlatform *gCurrent = nullptr;
// A loop no debugger releases would hang the test run; this many passes mean it never will.
constexpr unsigned DeadLoopPassLimit = 1000000;
}  // namespace

SimPlatform::SimPlatform(const Placement &Where)
    : Sio(Where.SuperIoIndex, Where.SuperIoData, Where.SuperIoEntryKey, Where.SuperIoExitKey),
      Com1(Where.Com1Base),
      Com2(Where.Com2Base) {
  if (gCurrent != nullptr) {
    std::fprintf(stderr, "SimPlatform: another simulated platform is still current\n");
    std::abort();
  }
  for (Device *Each : std::initializer_list<Device *>{&Rtc, &Sio, &Com1, &Com2, &PostCode, &LoopMarker}) {
    Bus.Attach(*Each);
  }
  Com1.UseClock(Bus.Clock);
  Com2.UseClock(Bus.Clock);
  for (auto [Uart, Device, ByChipset, SioBase] :
       {std::tuple{&Com1, Contract::SioCom1Device, Where.Com1ByChipset, Where.Com1SioBase},
        std::tuple{&Com2, Contract::SioCom2Device, Where.Com2ByChipset, Where.Com2SioBase}}) {
    const UINT16 Base = SioBase.value_or(Uart->Base());
    Sio.SetRegister(Device, Contract::SioBaseHigh, static_cast<UINT8>(Base >> 8));
    Sio.SetRegister(Device, Contract::SioBaseLow, static_cast<UINT8>(Base & 0xFF));
    if (!ByChipset) {
      Uart->DecodeThrough(Sio, Device);
    }
  }
  gCurrent = this;
}

SimPlatform::~SimPlatform() { gCurrent = nullptr; }

SimPlatform *SimPlatform::Current() { return gCurrent; }

void SimPlatform::RemoveSuperIo() {
  Bus.Detach(Sio);
  SuperIoPresent_ = false;
}

void SimPlatform::DecodeUartsByChipset() {
  Com1.DecodeByChipset();
  Com2.DecodeByChipset();
}

void SimPlatform::TakeBreakpoint() {
  ++Breakpoints_;
  if (OnBreakpoint) {
    OnBreakpoint();
  }
}

void SimPlatform::DeadLoopPass(volatile UINTN *Index) {
  ++DeadLoopPasses_;
  if (Debugger) {
    Debugger(Index);
  } else if (DeadLoopPasses_ == 1) {
    *Index = 1;
  }
  if (DeadLoopPasses_ >= DeadLoopPassLimit && *Index == 0) {
    std::fprintf(stderr, "SimPlatform: the diagnostic loop was not released after %u passes\n", DeadLoopPasses_);
    std::abort();
  }
}

}  // namespace Sim
