// SPDX-License-Identifier: MIT
// One run of the driver on a simulated board: the board set up from the options, the driver
// loaded fresh and started, its protocols called, and everything it did collected.
#pragma once

#include "Options.h"
#include "Devices/Uart16550.h"
#include "Firmware/PostMessageService.h"
#include "PortBus.h"
#include "PostTable.h"

#include <optional>
#include <string>
#include <vector>

namespace BoardSim {

// The start, then each protocol call: what happened is grouped by the step that caused it.
struct Phase {
  std::string Name;
};

struct AnnotatedAccess {
  Sim::PortAccess Access;
  std::string Meaning;
  size_t Phase = 0;
  // More than ShownAlike reads in a row alike (a poll that waits) are one entry with their count.
  unsigned Repeat = 1;
};
inline constexpr unsigned ShownAlike = 3;

struct CallRecord {
  size_t Phase = 0;
  std::string Service;
  std::string Text;  // "AllocatePool(EfiBootServicesData, 58) -> Success"
  EFI_STATUS Status = EFI_SUCCESS;
  bool PostMessageService = false;  // served by the board's POST-message service, not the firmware
};

// One AddPostMessage call as the board's POST-message service recorded it (the strings as found at
// their pointers: IdFound, MessageFound), and the step that made it.
struct Registration {
  size_t Phase = 0;
  Sim::PostMessageService::Registration Made;
};

struct ActionResult {
  size_t Phase = 0;
  std::string Result;  // "Success", "0x01000000", or why the call was not made
  bool Made = true;
};

// A UART's registers as the driver found or left them.
struct UartState {
  UINT16 Base = 0;
  UINT8 Lcr = 0;
  UINT16 Divisor = 0;
  bool FifoEnabled = false;
  UINT8 Ier = 0;
  UINT8 Mcr = 0;
};

// What a serial line carried, as the chip kept and sent it.
struct LineResult {
  std::string Bytes;
  Sim::Uart16550::Losses Lost;
  UINT64 LineNs = 0;  // the time the line took to carry them
  std::vector<Sim::Uart16550::LineLevel> Levels;  // the TX line, bit by bit
  std::vector<Sim::Uart16550::TransmitterState> Transmitter;
  bool Stuck = false;
  bool Absent = false;
  // The driver's accesses to the UART's registers at the board's base that nothing answered, and
  // why, in the board's terms; none when every one was answered.
  unsigned Accesses = 0;
  unsigned Undecoded = 0;
  std::string WhyUndecoded;
  // Set when the line decodes only because its device's base registers held the UART's base at
  // hand-off: the hook never wrote them.
  std::string DecodedByHandoffBase;
};

// Where a board without a debugger stopped: at the first breakpoint, or in the diagnostic loop.
struct HaltRecord {
  size_t Phase = 0;
  bool InDeadLoop = false;
  UINT64 AtNs = 0;
  // What the driver would have gone on to do, never done on the board: the service calls after the
  // halt in the same step, and the protocol calls not made.
  std::vector<std::string> NeverRan;
};

// The Super I/O's configuration mode over the run.
struct ConfigurationRecord {
  bool Present = false;
  bool EverOpened = false;
  unsigned Exits = 0;
  unsigned IgnoredBeforeKey = 0;
  unsigned IgnoredAfterExit = 0;
  unsigned Reached = 0;  // accesses to its two ports
};

struct RunResult {
  std::string ModulePath;
  UartState Com1Before;
  UartState Com2Before;
  UartState Com1After;
  UartState Com2After;
  EFI_STATUS StartStatus = EFI_SUCCESS;
  std::string StartFailure;  // why the start failed, in words; empty when it did not
  std::vector<Phase> Phases;
  std::vector<AnnotatedAccess> Accesses;
  std::string Com1;  // every byte the driver wrote to THR
  std::string Com2;
  LineResult Com1Line;
  LineResult Com2Line;
  UINT64 SimulatedNs = 0;  // the run's simulated time, 1 us a port access
  size_t AccessCount = 0;  // every access, each read of a repeated one counted
  std::vector<UINT32> DiagnosticCodes;  // the diagnostic code port
  std::vector<UINT32> LoopMarkers;      // the loop marker port
  unsigned Breakpoints = 0;
  std::vector<UINT64> BreakpointNs;  // the simulated time of each
  unsigned DeadLoopPasses = 0;
  std::vector<CallRecord> Calls;
  std::vector<Registration> Registrations;
  std::vector<ActionResult> Actions;  // one per Options::Actions entry, in order
  std::optional<UINT32> ErrorLevel;   // none when the driver never offered its debug-mask protocol
  std::vector<std::string> UnexpectedCalls;
  std::optional<HaltRecord> Halt;     // none when the board did not halt
  ConfigurationRecord SuperIo;
};

// Runs the board. Table is the POST-message service's table, or null for a board without the
// service. An empty Error means the run took place.
RunResult RunBoard(const Options &Given, const std::vector<PostMessage> *Table, const std::string &ModulePath,
                   std::string &Error);

}  // namespace BoardSim
