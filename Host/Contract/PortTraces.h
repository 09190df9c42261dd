// SPDX-License-Identifier: MIT
// The contract's sequences (PortContract.h, written from PortContract.txt) joined, and a text
// as the driver writes it: in bursts of the transmit FIFO, each byte to both ports.
#pragma once

#include "PortAccess.h"
#include "PortContract.h"

#include <initializer_list>
#include <string>

namespace Contract {

inline Trace Join(std::initializer_list<Trace> Parts) {
  Trace All;
  for (const Trace &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

inline Trace ByteWrites(const std::string &Bytes) {
  Trace Accesses;
  for (const char Byte : Bytes) {
    const Trace Next = ByteWrite(static_cast<UINT8>(Byte));
    Accesses.insert(Accesses.end(), Next.begin(), Next.end());
  }
  return Accesses;
}

// One burst: the transmitters checked, then the bytes.
inline Trace Burst(const std::string &Bytes) { return Join({BurstCheck(), ByteWrites(Bytes)}); }

inline Trace Bursts(const std::string &Bytes) {
  Trace Accesses;
  for (size_t First = 0; First < Bytes.size(); First += BurstBytes) {
    const Trace Next = Burst(Bytes.substr(First, BurstBytes));
    Accesses.insert(Accesses.end(), Next.begin(), Next.end());
  }
  return Accesses;
}

}  // namespace Contract
