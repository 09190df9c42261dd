// SPDX-License-Identifier: MIT
#include "DriverChecks.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "BreakpointCatcher.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

using ServiceRecorder::ProtocolEvent;

namespace {

// Compares what a started driver left behind with what its caller expects: recorded protocol
// events, the handle database, UART registers and the breakpoint count. CheckStartUpInstallations
// reads the recorder and returns the interfaces and the handle it saw, which serve as the
// reference for later checks. Callers take their event or breakpoint count before the driver acts,
// so that earlier activity is not counted.
constexpr UINT8 Int3 = 0xCC;

// Insists on a single pair, so a call that installs the right protocol together with another one
// fails.
bool OnePair(const ProtocolEvent &Event, const EFI_GUID *Guid) {
  return Event.Pairs == 1 && Event.Terminated && CompareGuid(&Event.Guid[0], Guid);
}

}  // namespace

StartUpCalls CheckStartUpInstallations(const LoadedDriver &Driver, UINTN Image, UINTN FirstEvent,
                                       EFI_STATUS NmiStatus) {
  StartUpCalls Calls = {};
  // Both events must exist before they are indexed. With fewer, the caller gets null pointers and
  // has to test them before use. Further events are allowed here: a refused start adds a removal
  // as a third.
  if (!Check(ServiceRecorder::ProtocolEventCount() >= FirstEvent + 2, "two protocol installations are made")) {
    return Calls;
  }
  const ProtocolEvent &Mask = ServiceRecorder::ProtocolEventAt(FirstEvent);
  Check(Mask.Install && Mask.Image == Image, "the first is an installation from the driver image");
  Check(OnePair(Mask, &gEfiDebugMaskProtocolGuid), "the first installs the debug mask alone");
  Check(Mask.HandleArgument != nullptr && Mask.HandleAtCall == Driver.Handle && Mask.HandleAfter == Driver.Handle,
        "the debug mask joins the image handle");
  CheckEqual("the debug-mask installation succeeds", Mask.Status, EFI_SUCCESS);
  Calls.DebugMask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Mask.Interface[0]);

  const ProtocolEvent &Nmi = ServiceRecorder::ProtocolEventAt(FirstEvent + 1);
  Check(Nmi.Install && Nmi.Image == Image, "the second is an installation from the driver image");
  Check(OnePair(Nmi, &gJorvNmiButtonProtocolGuid), "the second installs the NMI button alone");
  // A null handle at the call makes the firmware create one, so the button does not end up on the
  // image handle.
  Check(Nmi.HandleArgument != nullptr && Nmi.HandleAtCall == nullptr, "the NMI button asks for a new handle");
  CheckEqual("the NMI-button installation returns", Nmi.Status, NmiStatus);
  // After a refused installation there is no new handle to judge, so this check is skipped.
  if (!EFI_ERROR(NmiStatus)) {
    Check(Nmi.HandleAfter != nullptr && Nmi.HandleAfter != Driver.Handle, "the NMI button gets a handle of its own");
  }
  Calls.NmiButtonHandle = Nmi.HandleAfter;
  Calls.NmiButton = static_cast<JORV_NMI_BUTTON_PROTOCOL *>(Nmi.Interface[0]);
  return Calls;
}

VOID CheckDebugMaskOnImage(const LoadedDriver &Driver, const EFI_DEBUG_MASK_PROTOCOL *Installed) {
  // Stays null if the lookup fails, which fails the comparison below and skips the read of
  // Revision.
  EFI_DEBUG_MASK_PROTOCOL *Found = nullptr;
  CheckEqual("the image handle carries the debug mask",
             gBS->HandleProtocol(Driver.Handle, &gEfiDebugMaskProtocolGuid, reinterpret_cast<VOID **>(&Found)),
             EFI_SUCCESS);
  Check(Found != nullptr && Found == Installed, "it is the instance that was installed");
  if (Found != nullptr) {
    CheckEqual("its Revision", Found->Revision, 0x00010000);
  }
}

VOID CheckDebugMaskReads(EFI_DEBUG_MASK_PROTOCOL *DebugMask, UINT32 ExpectedLevel) {
  UINTN Mask = ~UINTN(0);  // all eight bytes must be written
  CheckEqual("GetDebugMask succeeds", DebugMask->GetDebugMask(DebugMask, &Mask), EFI_SUCCESS);
  // For level 0x84030201 a driver that wrote four bytes only would leave 0xFFFFFFFF84030201 here.
  CheckEqual("GetDebugMask gives the level, upper half zero", Mask, ExpectedLevel);
}

UINTN HandlesWith(const EFI_GUID *Protocol, EFI_HANDLE *Handles, UINTN MaxHandles) {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Buffer))) {
    return 0;
  }
  // Copies no more than the caller's array holds but returns the full count, so a surplus handle
  // still shows in the result.
  for (UINTN Index = 0; Index < Count && Index < MaxHandles; ++Index) {
    Handles[Index] = Buffer[Index];
  }
  // LocateHandleBuffer allocates the buffer from pool and leaves freeing it to its caller.
  gBS->FreePool(Buffer);
  return Count;
}

VOID CheckUart(const CHAR8 *Name, UINTN Base, const UartRegisters &Expected) {
  const UartRegisters Actual = ReadUart(Base);
  // Only the FIFO bits 7:6 of IIR are compared, because the low bits report pending interrupts:
  // 0xC1 and 0xC0 both match.
  const bool Passed = Actual.Lcr == Expected.Lcr && Actual.Divisor == Expected.Divisor &&
                      Actual.Ier == Expected.Ier && Actual.Mcr == Expected.Mcr &&
                      (Actual.Iir & 0xC0) == (Expected.Iir & 0xC0);
  if (!Check(Passed, Name)) {
    Report("# got LCR 0x%x divisor %u IER 0x%x MCR 0x%x IIR 0x%x; expected LCR 0x%x divisor %u IER 0x%x MCR 0x%x "
           "IIR bits 7:6 0x%x",
           Actual.Lcr, Actual.Divisor, Actual.Ier, Actual.Mcr, Actual.Iir, Expected.Lcr, Expected.Divisor,
           Expected.Ier, Expected.Mcr, Expected.Iir & 0xC0);
  }
}

VOID CheckBreakpointFrom(const LoadedDriver &Driver, UINTN Before) {
  // Exactly one more: a second breakpoint fails the check as surely as none.
  CheckEqual("one breakpoint is taken", BreakpointCount(), Before + 1);
  Check(InsideImage(Driver, LastBreakpointResume()) && LastBreakpointOpcode() == Int3,
        "it is an int3 inside the driver image, and execution goes on after it");
}
