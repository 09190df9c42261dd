// SPDX-License-Identifier: MIT
#include "Devices/SuperIo.h"

namespace Sim {

UINT8 SuperIo::Register(UINT8 LogicalDevice, UINT8 Index) const {
  const auto Found = Registers_.find({LogicalDevice, Index});
  return Found == Registers_.end() ? 0x00 : Found->second;
}

bool SuperIo::Claims(UINT16 Port) const { return Port == IndexPort || Port == DataPort; }

UINT32 SuperIo::Read(UINT16 Port, UINT8) {
  if (Port == IndexPort) {
    return Index_;
  }
  return Index_ == LogicalDeviceSelect ? Selected_ : Register(Selected_, Index_);
}

void SuperIo::Write(UINT16 Port, UINT8, UINT32 Value) {
  const UINT8 Byte = static_cast<UINT8>(Value);
  if (Port == IndexPort) {
    Index_ = Byte;
  } else if (Index_ == LogicalDeviceSelect) {
    Selected_ = Byte;
  } else {
    Registers_[{Selected_, Index_}] = Byte;
  }
}

}  // namespace Sim
