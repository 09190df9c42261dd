// SPDX-License-Identifier: MIT
// The command line: the board's state before the driver starts, what to do with the driver's
// protocols afterwards, where the module is, and how to show what happened.
#pragma once

#include "SimPlatform.h"

#include <Uefi/UefiBaseTypes.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BoardSim {

// A UART at hand-off. Unset fields are the part's reset state (LCR 0x00, divisor 0, FIFOs off,
// IER and MCR 0x00); Programmed is earlier firmware's 8N1 at divisor 1 with FIFOs on, and the
// fields given change that. Only a UART something decoded before the driver ran can have been
// programmed.
struct UartSetup {
  bool Programmed = false;
  std::optional<UINT8> Lcr;
  std::optional<UINT16> Divisor;
  std::optional<bool> FifoEnabled;
  std::optional<UINT8> Ier;
  std::optional<UINT8> Mcr;
  unsigned BusyPolls = 0;  // LSR reads that report the transmitter busy before it is ready
  std::optional<UINT8> StuckLsr;  // a transmitter that never runs: LSR reads this for ever
  bool Absent = false;            // nothing decodes the port: reads give 0xFF
};

// A boot service made to fail: every call of Service (naming Guid, when given) returns Status.
struct ServiceFailure {
  std::string Service;
  std::optional<EFI_GUID> Guid;
  EFI_STATUS Status = 0;
};

struct Board {
  // The UARTs' bases, the Super I/O's ports and keys, its devices' base registers at hand-off
  // (unset: 0x0000, a reset value that decodes nothing).
  Sim::Placement Where;
  std::vector<std::pair<UINT8, UINT8>> Cmos;  // register, value; a later one wins
  bool SuperIoPresent = true;
  std::optional<UINT8> Com1Activate;  // Super I/O logical device 3, register 0x30
  std::optional<UINT8> Com2Activate;  // logical device 2
  UartSetup Com1;
  UartSetup Com2;
  bool HobList = false;
  std::optional<UINT32> HobErrorLevel;
  EFI_TPL Tpl = 4;
  std::vector<ServiceFailure> Failures;
  // LSR polls act out the time a transmitter takes, rather than finding it empty at once.
  bool PolledLsr = false;
  // A debugger continues each breakpoint and releases the diagnostic loop; without one the first
  // of either halts the board.
  bool Debugger = false;
  bool ExitKeyGiven = false;
};

// What the UART reads at hand-off, from its setup: the reset state or earlier firmware's.
UINT8 HandoffLcr(const UartSetup &Uart);
UINT16 HandoffDivisor(const UartSetup &Uart);
bool HandoffFifo(const UartSetup &Uart);
// The base a Super I/O device's registers hold at hand-off.
UINT16 HandoffSioBase(const std::optional<UINT16> &Given);

// A call of one of the driver's protocols after the start, in command-line order.
struct Action {
  enum class Kind { ReportPostMessage, GetInfo, SetDebugMask, GetDebugMask };
  Kind What = Kind::GetInfo;
  UINT64 Value = 0;  // the message ID or the new mask
};

enum class OutputFormat { Text, Json };

struct Options {
  Board Setup;
  std::optional<std::string> PostTablePath;
  std::vector<std::string> BoardPaths;  // every board file read, in order
  std::vector<Action> Actions;
  std::string Variant = "JorvNmiButtonDxe";
  std::optional<std::string> ModuleDir;
  OutputFormat Format = OutputFormat::Text;
  bool Quiet = false;
  std::optional<std::string> VcdPath;  // also write the run as a value change dump there
  bool Help = false;
  bool Version = false;
};

struct ParsedOptions {
  Options Values;
  std::string Error;  // empty when the command line is good
};

// Defaults holds what nothing on the command line sets (the build directory's module variant).
ParsedOptions ParseOptions(const std::vector<std::string> &Arguments, Options Defaults = {});

// A board file's contents, as read from Path (named in each problem and the base of a table file
// it names): what is wrong with it, or empty when every line was applied to Target.
std::string ApplyBoardText(Options &Target, std::string_view Contents, const std::string &Path);

// The usage text of --help.
std::string UsageText();

// A status by the name the reports print it by, in lower case with hyphens for its blanks
// ("out-of-resources", "not-found"), or as a number.
std::optional<EFI_STATUS> StatusByName(const std::string &Name);

}  // namespace BoardSim
