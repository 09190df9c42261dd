// SPDX-License-Identifier: MIT
// Shared by the board simulator's tests: a board run in-process from a command line, the program
// run as a user runs it, and the hardware contract's port sequences spelled out.
#pragma once

#include "BoardRun.h"
#include "Options.h"
#include "PortBus.h"
#include "PostTable.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace BoardSimTests {

using Sim::In32;
using Sim::In8;
using Sim::Out32;
using Sim::Out8;
using Sim::Trace;

// --- Boards run in-process ---

inline BoardSim::RunResult RunWith(const std::vector<std::string> &Arguments,
                                   const std::vector<BoardSim::PostMessage> *Table = nullptr) {
  const BoardSim::ParsedOptions Parsed = BoardSim::ParseOptions(Arguments);
  EXPECT_EQ(Parsed.Error, "");
  std::string Error;
  BoardSim::RunResult Run = BoardSim::RunBoard(
      Parsed.Values, Table, std::string(BOARDSIM_MODULE_DIR) + "/" + Parsed.Values.Variant + ".so", Error);
  EXPECT_EQ(Error, "");
  return Run;
}

// The accesses of one phase (0 is the start), without their meanings.
inline Trace AccessesOf(const BoardSim::RunResult &Run, size_t Phase) {
  Trace Accesses;
  for (const BoardSim::AnnotatedAccess &Line : Run.Accesses) {
    if (Line.Phase == Phase) {
      Accesses.insert(Accesses.end(), Line.Repeat, Line.Access);
    }
  }
  return Accesses;
}

inline std::vector<std::string> CallsOf(const BoardSim::RunResult &Run, size_t Phase) {
  std::vector<std::string> Texts;
  for (const BoardSim::CallRecord &Call : Run.Calls) {
    if (Call.Phase == Phase) {
      Texts.push_back(Call.Text);
    }
  }
  return Texts;
}

#define EXPECT_SAME_TRACE(Actual, Expected) EXPECT_EQ(::Sim::CompareTraces((Actual), (Expected)), "")

// --- The hardware contract's sequences ---

inline constexpr UINT16 Com1 = 0x3F8;
inline constexpr UINT16 Com2 = 0x2F8;
enum Uart : UINT16 { Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Fcr = 2, Lcr = 3, Mcr = 4, Lsr = 5 };

inline Trace Join(std::initializer_list<Trace> Parts) {
  Trace All;
  for (const Trace &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// CMOS: index to 0x70, then the value from 0x71.
inline Trace CmosRead(UINT8 Index, UINT8 Value) { return {Out8(0x70, Index), In8(0x71, Value)}; }

inline Trace ErrorLevelFromCmos(UINT8 Byte0 = 0, UINT8 Byte1 = 0, UINT8 Byte2 = 0, UINT8 Byte3 = 0) {
  return Join({CmosRead(0x7A, Byte0), CmosRead(0x7B, Byte1), CmosRead(0x7C, Byte2), CmosRead(0x7D, Byte3)});
}

// Device 3 then device 2: select it, read its activate register.
inline Trace SuperIoProbe(UINT8 Device3, UINT8 Device2) {
  return {Out8(0x4E, 0x07), Out8(0x4F, 0x03), Out8(0x4E, 0x30), In8(0x4F, Device3),
          Out8(0x4E, 0x07), Out8(0x4F, 0x02), Out8(0x4E, 0x30), In8(0x4F, Device2)};
}

inline Trace SuperIoRouting() {
  return {Out8(0x4E, 0x07), Out8(0x4F, 0x03), Out8(0x4E, 0x60), Out8(0x4F, 0x03), Out8(0x4E, 0x61),
          Out8(0x4F, 0xF8), Out8(0x4E, 0x70), Out8(0x4F, 0x04), Out8(0x4E, 0x30), Out8(0x4F, 0x01),
          Out8(0x4E, 0x07), Out8(0x4F, 0x02), Out8(0x4E, 0x60), Out8(0x4F, 0x02), Out8(0x4E, 0x61),
          Out8(0x4F, 0xF8), Out8(0x4E, 0x70), Out8(0x4F, 0x03), Out8(0x4E, 0x30), Out8(0x4F, 0x01)};
}

constexpr UINT16 At(UINT16 Base, Uart Register) { return static_cast<UINT16>(Base + Register); }

// Every port: LCR read twice, DLAB set, the divisor read, DLAB cleared.
inline Trace UartProbe(UINT16 Base, UINT8 Lcr, UINT16 Divisor) {
  const auto WithDlab = static_cast<UINT8>(Lcr | 0x80);
  return {In8(At(Base, Uart::Lcr), Lcr),
          In8(At(Base, Uart::Lcr), Lcr),
          Out8(At(Base, Uart::Lcr), WithDlab),
          In8(At(Base, Uart::Dlm), static_cast<UINT8>(Divisor >> 8)),
          In8(At(Base, Uart::Dll), static_cast<UINT8>(Divisor & 0xFF)),
          In8(At(Base, Uart::Lcr), WithDlab),
          Out8(At(Base, Uart::Lcr), static_cast<UINT8>(Lcr & 0x7F))};
}

// A port not yet running the selected settings: wait for the transmitter, then divisor, 8N1,
// FIFOs reset and enabled, interrupts and modem control off.
inline Trace UartProgram(UINT16 Base, UINT16 Divisor, unsigned BusyPolls = 0) {
  Trace Accesses;
  for (unsigned Poll = 0; Poll < BusyPolls; ++Poll) {
    Accesses.push_back(In8(At(Base, Uart::Lsr), 0x00));
  }
  return Join({Accesses,
               {In8(At(Base, Uart::Lsr), 0x60), Out8(At(Base, Uart::Lcr), 0x80),
                Out8(At(Base, Uart::Dlm), static_cast<UINT8>(Divisor >> 8)),
                Out8(At(Base, Uart::Dll), static_cast<UINT8>(Divisor & 0xFF)), Out8(At(Base, Uart::Lcr), 0x03),
                Out8(At(Base, Uart::Fcr), 0x00), Out8(At(Base, Uart::Fcr), 0x01), Out8(At(Base, Uart::Ier), 0x00),
                Out8(At(Base, Uart::Mcr), 0x00)}});
}

// Text on the console: per burst of up to 16 bytes, the FIFO check at COM1's IIR, the two
// transmitter-empty polls, then each byte to COM1 and then COM2.
inline Trace SerialText(const std::string &Bytes) {
  Trace Accesses;
  for (size_t Start = 0; Start < Bytes.size(); Start += 16) {
    Accesses.push_back(In8(At(Com1, Uart::Iir)));
    Accesses.push_back(In8(At(Com1, Uart::Lsr)));
    Accesses.push_back(In8(At(Com2, Uart::Lsr)));
    for (size_t Each = Start; Each < Bytes.size() && Each < Start + 16; ++Each) {
      const auto Byte = static_cast<UINT8>(Bytes[Each]);
      Accesses.push_back(Out8(At(Com1, Uart::Thr), Byte));
      Accesses.push_back(Out8(At(Com2, Uart::Thr), Byte));
    }
  }
  return Accesses;
}

// --- The program run as a user runs it ---

struct ProgramRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string ShellQuoted(const std::string &Text) {
  std::string Quoted = "'";
  for (const char Each : Text) {
    Quoted += Each == '\'' ? std::string("'\\''") : std::string(1, Each);
  }
  return Quoted + "'";
}

inline std::string ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Contents;
  Contents << File.rdbuf();
  return Contents.str();
}

// A file of its own for a test, removed when the test's object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string &Contents = "") {
    char Name[] = "/tmp/boardsim-test-XXXXXX";
    const int File = mkstemp(Name);
    Path_ = Name;
    if (File >= 0) {
      if (!Contents.empty()) {
        EXPECT_EQ(write(File, Contents.data(), Contents.size()), static_cast<ssize_t>(Contents.size()));
      }
      close(File);
    }
  }
  ~TemporaryFile() { std::remove(Path_.c_str()); }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  const std::string &Path() const { return Path_; }

 private:
  std::string Path_;
};

inline ProgramRun RunProgram(const std::vector<std::string> &Arguments) {
  TemporaryFile Out;
  TemporaryFile Err;
  std::string Command = ShellQuoted(BOARDSIM_PROGRAM);
  for (const std::string &Argument : Arguments) {
    Command += " " + ShellQuoted(Argument);
  }
  Command += " </dev/null >" + ShellQuoted(Out.Path()) + " 2>" + ShellQuoted(Err.Path());
  const int Raw = std::system(Command.c_str());
  ProgramRun Run;
  Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Run.Out = ReadFile(Out.Path());
  Run.Err = ReadFile(Err.Path());
  return Run;
}

inline std::string Example(const char *Name) { return std::string(BOARDSIM_EXAMPLES) + "/" + Name; }

}  // namespace BoardSimTests
