// SPDX-License-Identifier: MIT
// The seams of the driver linked into a fuzzer: straight onto the current simulated platform.
#include <Seam/Breakpoint.h>
#include <Seam/PortIo.h>

#include "SimPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Carries each port access, breakpoint and dead-loop pass of the linked driver to the simulated
// platform that is current at that moment. Platform() looks it up again on every call, so a
// SimPlatform must be current before a driver entry point reaches a seam; with none, the process
// aborts.
Sim::SimPlatform &Platform() {
  Sim::SimPlatform *Current = Sim::SimPlatform::Current();
  if (Current == nullptr) {
    std::fprintf(stderr, "the driver reached a seam with no simulated platform current\n");
    std::abort();
  }
  return *Current;
}

}  // namespace

// The second argument of Read and Write is the access width in bits.
UINT8 SeamPortIn8(UINT16 Port) { return static_cast<UINT8>(Platform().Bus.Read(Port, 8)); }
UINT16 SeamPortIn16(UINT16 Port) { return static_cast<UINT16>(Platform().Bus.Read(Port, 16)); }
UINT32 SeamPortIn32(UINT16 Port) { return Platform().Bus.Read(Port, 32); }
VOID SeamPortOut8(UINT16 Port, UINT8 Value) { Platform().Bus.Write(Port, 8, Value); }
VOID SeamPortOut16(UINT16 Port, UINT16 Value) { Platform().Bus.Write(Port, 16, Value); }
VOID SeamPortOut32(UINT16 Port, UINT32 Value) { Platform().Bus.Write(Port, 32, Value); }
VOID SeamBreakpoint(VOID) { Platform().TakeBreakpoint(); }
VOID SeamDeadLoopPass(volatile UINTN *Index) { Platform().DeadLoopPass(Index); }
