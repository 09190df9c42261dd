// SPDX-License-Identifier: MIT
// A port access as the hardware contract writes it, and traces of them: what the contract's
// sequences are made of, what the simulated bus records, and what the tests compare.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <ostream>
#include <string>
#include <vector>

namespace Contract {

enum class Direction : UINT8 { In, Out };

struct PortAccess {
  UINT16 Port = 0;
  UINT8 Width = 8;  // bits
  Direction Dir = Direction::In;
  UINT32 Value = 0;
  bool AnyValue = false;  // an expected read whose value does not matter
  UINT64 AtNs = 0;        // simulated time as the device met it; not compared
  bool Decoded = true;    // a device answered it (the bus says); not compared

  friend bool operator==(const PortAccess &A, const PortAccess &B);
};

using Trace = std::vector<PortAccess>;

// Expected accesses, written as the hardware contract reads.
PortAccess Out8(UINT16 Port, UINT8 Value);
PortAccess Out16(UINT16 Port, UINT16 Value);
PortAccess Out32(UINT16 Port, UINT32 Value);
PortAccess In8(UINT16 Port);  // any value
PortAccess In8(UINT16 Port, UINT8 Value);
PortAccess In16(UINT16 Port);
PortAccess In32(UINT16 Port);

// "out8 0x004E <- 0x07" / "in8  0x03FD -> 0x60"
std::string Describe(const PortAccess &Access);
void PrintTo(const PortAccess &Access, std::ostream *Stream);

// Both sequences, one access a line, the first difference marked; empty when they match.
std::string CompareTraces(const Trace &Actual, const Trace &Expected);

}  // namespace Contract
