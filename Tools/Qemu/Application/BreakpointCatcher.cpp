// SPDX-License-Identifier: MIT
#include "BreakpointCatcher.h"

#include <Library/UefiBootServicesTableLib.h>

#include "FirmwareProtocols.h"

namespace {

constinit CPU_ARCH_PROTOCOL *gCpu = nullptr;
// The handler changes these outside the normal flow of the code, so volatile makes each read go to
// memory.
constinit volatile UINTN gCount = 0;
constinit volatile UINTN gResume = 0;

// int3 is a trap: the saved instruction pointer is already past it, so returning continues.
VOID EFIAPI OnBreakpoint(INTN, SYSTEM_CONTEXT_X64 *Context) {
  gCount = gCount + 1;
  gResume = Context->Rip;
}

}  // namespace

EFI_STATUS CatchBreakpoints() {
  EFI_STATUS Status = gBS->LocateProtocol(&CpuArchProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gCpu));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gCpu->RegisterInterruptHandler(gCpu, BreakpointVector, OnBreakpoint);
}

VOID ReleaseBreakpoints() {
  if (gCpu != nullptr) {
    // A null handler unregisters the current one. The pointer is still null if the protocol was
    // never located.
    gCpu->RegisterInterruptHandler(gCpu, BreakpointVector, nullptr);
  }
}

UINTN BreakpointCount() { return gCount; }
UINTN LastBreakpointResume() { return gResume; }
// Zero means nothing was caught yet, so no memory is read. A one-byte int3 at 0x1000 resumes at
// 0x1001, and the byte read is the one at 0x1000.
UINT8 LastBreakpointOpcode() { return gResume == 0 ? 0 : *reinterpret_cast<const UINT8 *>(gResume - 1); }
