// SPDX-License-Identifier: MIT
// A recording x86 I/O port bus. Every access is kept in order; unmapped ports read all ones.
#pragma once

#include "PortAccess.h"

#include <Uefi/UefiBaseTypes.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Sim {

// The bus records in the contract's vocabulary.
using Contract::Direction;
using Contract::PortAccess;
using Contract::Trace;
using Contract::Out8;
using Contract::Out16;
using Contract::Out32;
using Contract::In8;
using Contract::In16;
using Contract::In32;
using Contract::Describe;
using Contract::PrintTo;
using Contract::CompareTraces;

// Simulated time. Every port access takes AccessNs, about one ISA/LPC I/O cycle; a device may
// let time run on past work it stands for but does not act out access by access.
class SimClock {
 public:
  static constexpr UINT64 AccessNs = 1000;

  UINT64 NowNs() const { return NowNs_; }
  void Advance(UINT64 Ns) { NowNs_ += Ns; }
  void SkipTo(UINT64 Ns) { NowNs_ = Ns > NowNs_ ? Ns : NowNs_; }

 private:
  UINT64 NowNs_ = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual bool Claims(UINT16 Port) const = 0;
  virtual UINT32 Read(UINT16 Port, UINT8 Width) = 0;
  virtual void Write(UINT16 Port, UINT8 Width, UINT32 Value) = 0;
};

class PortBus {
 public:
  void Attach(Device &Target);
  void Detach(Device &Target);

  UINT32 Read(UINT16 Port, UINT8 Width);
  void Write(UINT16 Port, UINT8 Width, UINT32 Value);

  const Trace &Accesses() const { return Accesses_; }
  // The accesses to the given ports only, in order.
  Trace AccessesTo(std::initializer_list<UINT16> Ports) const;
  Trace AccessesIn(UINT16 First, UINT16 Last) const;
  void ClearTrace() { Accesses_.clear(); }
  // The processor stopped: from now on nothing it does reaches a device or the trace (the host
  // code of a halted module still runs on; its accesses go nowhere).
  void Halt() { Halted_ = true; }
  bool Halted() const { return Halted_; }

  SimClock Clock;

  // Called after every access is recorded; lets a test change device state between accesses.
  std::function<void(const PortAccess &)> Observer;

 private:
  Device *Claimant(UINT16 Port) const;
  void Record(UINT16 Port, UINT8 Width, Direction Dir, UINT32 Value, bool Decoded);
  void NotifyObserver();

  std::vector<Device *> Devices_;
  Trace Accesses_;
  bool Halted_ = false;
};

}  // namespace Sim
