// SPDX-License-Identifier: MIT
// One boot: the driver is loaded and started, driven through both protocols, reports known and
// unknown POST messages, and is then loaded a second time beside the first.
#include <Library/UefiBootServicesTableLib.h>

#include "Application.h"
#include "BreakpointCatcher.h"
#include "DriverChecks.h"
#include "Machine.h"
#include "PostMessageBlocks.h"
#include "PostMessageCases.h"
#include "PostMessageService.h"
#include "ReportChannel.h"
#include "ServiceRecorder.h"

// Takes two copies of one driver through a single boot, each step building on the one before.
// FirstStart yields an Instance whose interfaces come from the handle database, and UseProtocols
// leaves its mask at 0x40. SecondStart relies on that value to show that the copies keep separate
// state. CheckWithoutService has to run before the service is installed; the message cases and the
// second copy's last check need it installed.
const CHAR8 ScenarioName[] = "startup-and-use";

namespace {

// Bits 2:1 select 19200 baud (divisor 6); the other bits are set to show they are ignored.
constexpr UINT8 SerialSettings = 0xFC;
// 0xFC is 11111100 in binary, so bits 2:1 are 10; the divisor is 115200 / 19200 = 6.
constexpr UINT16 SelectedDivisor = 6;
constexpr UINT8 ErrorLevelBytes[4] = {0x01, 0x02, 0x03, 0x84};  // 0x7A first
// The byte at 0x7A is the lowest. Four different bytes reveal a wrong order, and the set top bit
// reveals a sign extension when the level is read as a 64-bit mask.
constexpr UINT32 ErrorLevel = 0x84030201;

constexpr UINT32 NmiButtonInfo = 0x01000000;
constexpr UartRegisters Programmed = {0x03, SelectedDivisor, 0x00, 0x00, 0xC0};

// Calls holds what the driver handed to the installations. The last two pointers stay null until
// FindInstance looks them up, and remain null if a lookup fails.
struct Instance {
  LoadedDriver Driver;
  UINTN Image;
  StartUpCalls Calls;
  JORV_NMI_BUTTON_PROTOCOL *NmiButton;  // as found in the handle database
  EFI_DEBUG_MASK_PROTOCOL *DebugMask;
};

VOID FindInstance(Instance &Started) {
  // Needs Calls filled in first, for the handle. The statuses are not tested, since a failed
  // lookup shows as a null pointer, which RunScenario and SecondStart test before using it.
  gBS->HandleProtocol(Started.Calls.NmiButtonHandle, &gJorvNmiButtonProtocolGuid,
                      reinterpret_cast<VOID **>(&Started.NmiButton));
  gBS->HandleProtocol(Started.Driver.Handle, &gEfiDebugMaskProtocolGuid, reinterpret_cast<VOID **>(&Started.DebugMask));
  Check(Started.NmiButton != nullptr && Started.NmiButton == Started.Calls.NmiButton,
        "the NMI-button handle carries the instance that was installed");
}

// Loads the image and starts it inside the trace window Name.
Instance Start(EFI_HANDLE Application, const CHAR8 *Name, UINTN &EventsBefore) {
  Instance Started = {};
  Started.Driver = LoadDriver(Application);
  CheckEqual("LoadImage from the embedded bytes succeeds", Started.Driver.LoadStatus, EFI_SUCCESS);
  Started.Image = ServiceRecorder::Watch(Started.Driver);
  // Index of the first event of this start. For the second copy it skips what the first one
  // recorded.
  EventsBefore = ServiceRecorder::ProtocolEventCount();
  BeginWindow(Name);
  const EFI_STATUS Status = StartDriver(Started.Driver);
  EndWindow();
  CheckEqual("StartImage returns EFI_SUCCESS", Status, EFI_SUCCESS);
  return Started;
}

Instance FirstStart(EFI_HANDLE Application) {
  Section("first start");
  // Neither port runs as selected: the primary's line format differs, the secondary's divisor.
  PresetUart(PrimaryUart, 0x1B, SelectedDivisor, 0x00, 0x03);
  PresetUart(SecondaryUart, 0x03, 1, 0x00, 0x03);

  UINTN Events = 0;
  Instance First = Start(Application, "first start", Events);
  CheckEqual("no breakpoint", BreakpointCount(), 0);
  First.Calls = CheckStartUpInstallations(First.Driver, First.Image, Events, EFI_SUCCESS);
  // Also rules out a removal, which a start that rolls back would add as a third event.
  CheckEqual("nothing else is installed or removed", ServiceRecorder::ProtocolEventCount() - Events, 2);
  CheckDebugMaskOnImage(First.Driver, First.Calls.DebugMask);

  EFI_HANDLE Handles[4] = {};
  // The array starts out null, so if no handle is found the comparison below does not read a stray
  // value.
  CheckEqual("one handle carries the NMI button", HandlesWith(&gJorvNmiButtonProtocolGuid, Handles, 4), 1);
  Check(Handles[0] == First.Calls.NmiButtonHandle, "it is the handle the installation created");
  FindInstance(First);

  CheckUart("the primary UART runs 8N1 at the selected divisor, IER and MCR 0, FIFOs on", PrimaryUart, Programmed);
  CheckUart("the secondary UART runs 8N1 at the selected divisor, IER and MCR 0, FIFOs on", SecondaryUart, Programmed);
  return First;
}

VOID UseProtocols(const Instance &First) {
  Section("protocol calls");
  EFI_DEBUG_MASK_PROTOCOL *Mask = First.DebugMask;
  BeginWindow("protocol calls");
  CheckDebugMaskReads(Mask, ErrorLevel);
  CheckEqual("GetDebugMask without a destination", Mask->GetDebugMask(Mask, nullptr), EFI_INVALID_PARAMETER);
  // The upper half must be dropped: 0xFFFFFFFF00000040 reads back as 0x40. SecondStart expects
  // that value to be still in place.
  CheckEqual("SetDebugMask succeeds", Mask->SetDebugMask(Mask, 0xFFFFFFFF00000040), EFI_SUCCESS);
  CheckDebugMaskReads(Mask, 0x40);
  CheckEqual("GetInfo", First.NmiButton->GetInfo(First.NmiButton), NmiButtonInfo);
  // The second call shows that reading the value does not change it.
  CheckEqual("GetInfo again", First.NmiButton->GetInfo(First.NmiButton), NmiButtonInfo);
  EndWindow();
}

VOID SecondStart(EFI_HANDLE Application, const Instance &First) {
  Section("second start");
  // The primary runs at another rate and is programmed again. The secondary already runs as
  // selected, with DLAB left set and modem control the driver would clear: it is left alone.
  PresetUart(PrimaryUart, 0x03, 12, 0x01, 0x00);
  PresetUart(SecondaryUart, 0x83, SelectedDivisor, 0x01, 0x03);

  const UINTN Breakpoints = BreakpointCount();
  UINTN Events = 0;
  Instance Second = Start(Application, "second start", Events);
  // Unlike the first start, this one takes a breakpoint, yet both installations and StartImage are
  // still expected to succeed.
  CheckBreakpointFrom(Second.Driver, Breakpoints);
  Second.Calls = CheckStartUpInstallations(Second.Driver, Second.Image, Events, EFI_SUCCESS);
  CheckDebugMaskOnImage(Second.Driver, Second.Calls.DebugMask);
  FindInstance(Second);

  EFI_HANDLE Handles[4] = {};
  CheckEqual("two handles carry the NMI button", HandlesWith(&gJorvNmiButtonProtocolGuid, Handles, 4), 2);
  // The order in which the firmware lists handles is not fixed, so either one is accepted.
  Check((Handles[0] == First.Calls.NmiButtonHandle && Handles[1] == Second.Calls.NmiButtonHandle) ||
            (Handles[1] == First.Calls.NmiButtonHandle && Handles[0] == Second.Calls.NmiButtonHandle),
        "they are the handles of both installations");
  // The calls below go through these pointers, so the scenario stops here if a lookup failed.
  if (Second.NmiButton == nullptr || Second.DebugMask == nullptr) {
    return;
  }
  Check(Second.NmiButton != First.NmiButton && Second.DebugMask != First.DebugMask,
        "the second copy has instances of its own");
  CheckEqual("GetInfo of the first copy", First.NmiButton->GetInfo(First.NmiButton), NmiButtonInfo);
  CheckEqual("GetInfo of the second copy", Second.NmiButton->GetInfo(Second.NmiButton), NmiButtonInfo);
  Section("second start, first copy's mask");
  // The first copy keeps the 0x40 set earlier, while the second must read 0x84030201 from CMOS. A
  // shared mask would fail one of the two reads.
  CheckDebugMaskReads(First.DebugMask, 0x40);
  Section("second start, second copy's mask, fresh from CMOS");
  CheckDebugMaskReads(Second.DebugMask, ErrorLevel);

  Section("second start");
  CheckUart("the primary UART is programmed again", PrimaryUart, Programmed);
  // DLAB is bit 7 of LCR, so the preset 0x83 becomes 0x03. MCR keeps its preset 0x03, where
  // programming the port would have cleared it.
  CheckUart("the secondary UART is left alone but for DLAB", SecondaryUart, {0x03, SelectedDivisor, 0x00, 0x03, 0xC0});

  CheckPostMessage(KeptEntryThroughSecondCopy, Second.NmiButton, Second.Driver, Second.Image);
}

}  // namespace

VOID RunScenario(EFI_HANDLE Application) {
  PrepareMachine();
  PresetCmos(SerialSettings, ErrorLevelBytes);

  const Instance First = FirstStart(Application);
  if (First.NmiButton == nullptr || First.DebugMask == nullptr) {
    RestoreMachine();
    return;
  }
  UseProtocols(First);
  CheckWithoutService(First.NmiButton);
  Section("post-message service");
  CheckEqual("is installed", PostMessageService::Install(MessageTable, MessageTableCount, PostMessageBlocks::Record),
             EFI_SUCCESS);
  // Each case takes its own baseline counts, so the breakpoint of UnknownId does not disturb the
  // others.
  const PostMessageCase *const Cases[] = {&TransientEntry, &KeptEntry, &EmptyStrings, &UnknownId};
  for (const PostMessageCase *Case : Cases) {
    CheckPostMessage(*Case, First.NmiButton, First.Driver, First.Image);
  }
  // Runs after UseProtocols and after the service is installed, as it depends on both.
  SecondStart(Application, First);
  RestoreMachine();
}
