// SPDX-License-Identifier: MIT
#include "PortBus.h"

#include <algorithm>

namespace Sim {

namespace {

UINT32 AllOnes(UINT8 Width) { return Width >= 32 ? 0xFFFFFFFFu : (1u << Width) - 1u; }

PortAccess Make(UINT16 Port, UINT8 Width, Direction Dir, UINT32 Value, bool AnyValue = false) {
  return PortAccess{Port, Width, Dir, Value, AnyValue};
}

}  // namespace

void PortBus::Attach(Device &Target) {
  if (std::find(Devices_.begin(), Devices_.end(), &Target) == Devices_.end()) {
    Devices_.push_back(&Target);
  }
}

void PortBus::Detach(Device &Target) { std::erase(Devices_, &Target); }

Device *PortBus::Claimant(UINT16 Port) const {
  const auto Found = std::find_if(Devices_.begin(), Devices_.end(),
                                  [Port](const Device *Candidate) { return Candidate->Claims(Port); });
  return Found == Devices_.end() ? nullptr : *Found;
}

void PortBus::Record(UINT16 Port, UINT8 Width, Direction Dir, UINT32 Value, bool Decoded) {
  Accesses_.push_back(Make(Port, Width, Dir, Value));
  Accesses_.back().AtNs = Clock.NowNs();
  Accesses_.back().Decoded = Decoded;
  Clock.Advance(SimClock::AccessNs);
  NotifyObserver();
}

UINT32 PortBus::Read(UINT16 Port, UINT8 Width) {
  if (Halted_) {
    return AllOnes(Width);
  }
  Device *Target = Claimant(Port);
  const UINT32 Value = Target != nullptr ? Target->Read(Port, Width) & AllOnes(Width) : AllOnes(Width);
  Record(Port, Width, Direction::In, Value, Target != nullptr);
  return Value;
}

void PortBus::Write(UINT16 Port, UINT8 Width, UINT32 Value) {
  Value &= AllOnes(Width);
  if (Halted_) {
    return;
  }
  Device *Target = Claimant(Port);
  if (Target != nullptr) {
    Target->Write(Port, Width, Value);
  }
  Record(Port, Width, Direction::Out, Value, Target != nullptr);
}

void PortBus::NotifyObserver() {
  if (Observer) {
    const PortAccess Recorded = Accesses_.back();  // the observer may make accesses of its own
    Observer(Recorded);
  }
}

Trace PortBus::AccessesTo(std::initializer_list<UINT16> Ports) const {
  Trace Selected;
  for (const PortAccess &Access : Accesses_) {
    if (std::find(Ports.begin(), Ports.end(), Access.Port) != Ports.end()) {
      Selected.push_back(Access);
    }
  }
  return Selected;
}

Trace PortBus::AccessesIn(UINT16 First, UINT16 Last) const {
  Trace Selected;
  for (const PortAccess &Access : Accesses_) {
    if (Access.Port >= First && Access.Port <= Last) {
      Selected.push_back(Access);
    }
  }
  return Selected;
}

}  // namespace Sim
