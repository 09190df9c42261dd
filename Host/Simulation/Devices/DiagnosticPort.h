// SPDX-License-Identifier: MIT
// Records the values written to a diagnostic port (the diagnostic code 8-bit, the loop markers 32-bit).
#pragma once

#include "PortBus.h"

#include <vector>

namespace Sim {

class DiagnosticPort : public Device {
 public:
  explicit DiagnosticPort(UINT16 Port) : Port_(Port) {}

  const std::vector<UINT32> &Values() const { return Values_; }

  bool Claims(UINT16 Port) const override { return Port == Port_; }
  UINT32 Read(UINT16, UINT8) override { return 0xFFFFFFFF; }
  void Write(UINT16, UINT8, UINT32 Value) override { Values_.push_back(Value); }

 private:
  UINT16 Port_;
  std::vector<UINT32> Values_;
};

}  // namespace Sim
