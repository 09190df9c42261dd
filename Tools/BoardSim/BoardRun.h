// SPDX-License-Identifier: MIT
// One run of the driver on a simulated board: the board set up from the options, the driver
// loaded fresh and started, its protocols called, and everything it did collected.
#pragma once

#include "Options.h"
#include "Devices/Uart16550.h"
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

// One AddPostMessage call as the POST-message service received it.
struct Registration {
  size_t Phase = 0;
  UINT32 MessageType = 0;
  UINT32 MessageId = 0;
  std::u16string IdText;
  std::u16string Message;
  UINT64 Reserved1 = 0;
  UINT64 Reserved2 = 0;
  UINT8 Attribute = 0;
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
};

// Runs the board. Table is the POST-message service's table, or null for a board without the
// service. An empty Error means the run took place.
RunResult RunBoard(const Options &Given, const std::vector<PostMessage> *Table, const std::string &ModulePath,
                   std::string &Error);

}  // namespace BoardSim
