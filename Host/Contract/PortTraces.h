// SPDX-License-Identifier: MIT
// The contract's sequences (PortContract.h, written from PortContract.txt) joined, and a text
// as the driver writes it: in bursts of the transmit FIFO, each byte to both ports.
#pragma once

#include "PortBus.h"
#include "PortContract.h"

#include <initializer_list>
#include <string>

namespace Contract {

inline Sim::Trace Join(std::initializer_list<Sim::Trace> Parts) {
  Sim::Trace All;
  for (const Sim::Trace &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

inline Sim::Trace ByteWrites(const std::string &Bytes) {
  Sim::Trace Accesses;
  for (const char Byte : Bytes) {
    const Sim::Trace Next = ByteWrite(static_cast<UINT8>(Byte));
    Accesses.insert(Accesses.end(), Next.begin(), Next.end());
  }
  return Accesses;
}

// One burst: the transmitters checked, then the bytes.
inline Sim::Trace Burst(const std::string &Bytes) { return Join({BurstCheck(), ByteWrites(Bytes)}); }

inline Sim::Trace Bursts(const std::string &Bytes) {
  Sim::Trace Accesses;
  for (size_t First = 0; First < Bytes.size(); First += BurstBytes) {
    const Sim::Trace Next = Burst(Bytes.substr(First, BurstBytes));
    Accesses.insert(Accesses.end(), Next.begin(), Next.end());
  }
  return Accesses;
}

}  // namespace Contract
