// SPDX-License-Identifier: MIT
// CMOS RAM behind the contract's index and data ports; 128 bytes preset by the test.
#pragma once

#include "PortBus.h"
#include "PortContract.h"

#include <array>

namespace Sim {

class Cmos : public Device {
 public:
  static constexpr UINT16 IndexPort = Contract::CmosIndex;
  static constexpr UINT16 DataPort = Contract::CmosData;

  void Set(UINT8 Index, UINT8 Value) { Ram_.at(Index & 0x7F) = Value; }
  UINT8 Get(UINT8 Index) const { return Ram_.at(Index & 0x7F); }

  bool Claims(UINT16 Port) const override;
  UINT32 Read(UINT16 Port, UINT8 Width) override;
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override;

 private:
  std::array<UINT8, 128> Ram_{};
  UINT8 Index_ = 0;  // bit 7 of an index write masks NMI and does not address RAM
};

}  // namespace Sim
