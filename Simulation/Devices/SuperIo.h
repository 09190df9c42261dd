// SPDX-License-Identifier: MIT
// A Super I/O configuration interface at index port 0x4E and data port 0x4F. Register 0x07
// selects the logical device that registers 0x30 and above address.
#pragma once

#include "PortBus.h"

#include <map>
#include <utility>

namespace Sim {

class SuperIo : public Device {
 public:
  static constexpr UINT16 IndexPort = 0x4E;
  static constexpr UINT16 DataPort = 0x4F;
  static constexpr UINT8 LogicalDeviceSelect = 0x07;

  void SetRegister(UINT8 LogicalDevice, UINT8 Index, UINT8 Value) { Registers_[{LogicalDevice, Index}] = Value; }
  UINT8 Register(UINT8 LogicalDevice, UINT8 Index) const;
  UINT8 SelectedDevice() const { return Selected_; }

  bool Claims(UINT16 Port) const override;
  UINT32 Read(UINT16 Port, UINT8 Width) override;
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override;

 private:
  std::map<std::pair<UINT8, UINT8>, UINT8> Registers_;  // unset registers read 0x00
  UINT8 Index_ = 0;
  UINT8 Selected_ = 0;
};

}  // namespace Sim
