// SPDX-License-Identifier: MIT
// A PC as the driver sees it: the recording port bus with CMOS, the Super I/O, two UARTs and the
// diagnostic ports attached, plus the breakpoint seam. One platform is current at a time; the
// seams of every loaded module copy reach it. The UARTs are the Super I/O's logical devices 3
// and 2, routed to their bases but not activated, as a board comes out of reset; a board whose
// chipset decodes a UART by itself says so.
#pragma once

#include "Devices/Cmos.h"
#include "Devices/DiagnosticPort.h"
#include "Devices/SuperIo.h"
#include "Devices/Uart16550.h"
#include "PortBus.h"
#include "PortContract.h"

#include <functional>
#include <optional>
#include <vector>

namespace Sim {

// Where a board decodes its UARTs and its Super I/O; the defaults are the PC's.
struct Placement {
  UINT16 Com1Base = Contract::Primary;
  UINT16 Com2Base = Contract::Secondary;
  UINT16 SuperIoIndex = SuperIo::DefaultIndexPort;
  UINT16 SuperIoData = SuperIo::DefaultDataPort;
  std::vector<UINT8> SuperIoEntryKey;  // empty: the Super I/O answers without one
  UINT8 SuperIoExitKey = SuperIo::DefaultExitKey;
  // The base registers of each UART's logical device at hand-off; none: the UART's base.
  std::optional<UINT16> Com1SioBase;
  std::optional<UINT16> Com2SioBase;
  // UARTs the chipset decodes at their base with no Super I/O in the way; the others answer only
  // once the Super I/O activates their logical device.
  bool Com1ByChipset = false;
  bool Com2ByChipset = false;
};

// A PC whose chipset decodes both UARTs at their bases from reset, as QEMU's q35 does.
inline Placement ChipsetDecodedUarts() {
  Placement Where;
  Where.Com1ByChipset = Where.Com2ByChipset = true;
  return Where;
}

class SimPlatform {
 public:
  explicit SimPlatform(const Placement &Where = {});
  ~SimPlatform();
  SimPlatform(const SimPlatform &) = delete;
  SimPlatform &operator=(const SimPlatform &) = delete;

  static SimPlatform *Current();

  // A board whose LPC bus has no Super I/O: its ports read all ones and ignore writes.
  void RemoveSuperIo();
  // A board whose chipset decodes both UARTs at their bases (no routing needed).
  void DecodeUartsByChipset();

  PortBus Bus;
  Cmos Rtc;
  SuperIo Sio;
  Uart16550 Com1;
  Uart16550 Com2;
  DiagnosticPort PostCode{Contract::PostCodePort};
  DiagnosticPort LoopMarker{Contract::LoopMarkerPort};

  // Breakpoints taken so far; after each one execution goes on, as a debugger would continue.
  unsigned Breakpoints() const { return Breakpoints_; }
  // Called at each breakpoint (after counting), for tests that look at state at that moment.
  std::function<void()> OnBreakpoint;
  // Plays debugger for a spinning loop: called once per pass with the loop's index. By default
  // it stores 1 on the first pass, releasing the loop.
  std::function<void(volatile UINTN *Index)> Debugger;
  unsigned DeadLoopPasses() const { return DeadLoopPasses_; }

  // Seam entry points, used by the module loader.
  void TakeBreakpoint();
  void DeadLoopPass(volatile UINTN *Index);

 private:
  unsigned Breakpoints_ = 0;
  unsigned DeadLoopPasses_ = 0;
  bool SuperIoPresent_ = true;
};

}  // namespace Sim
