// SPDX-License-Identifier: MIT
#include "Devices/Cmos.h"

namespace Sim {

namespace {
constexpr UINT8 NmiDisable = 0x80;
}

bool Cmos::Claims(UINT16 Port) const { return Port == IndexPort || Port == DataPort; }

UINT32 Cmos::Read(UINT16 Port, UINT8) {
  // The index register is write-only; the bus floats.
  return Port == DataPort ? Ram_[Index_] : 0xFF;
}

void Cmos::Write(UINT16 Port, UINT8, UINT32 Value) {
  const UINT8 Byte = static_cast<UINT8>(Value);
  if (Port == IndexPort) {
    Index_ = Byte & static_cast<UINT8>(~NmiDisable);
  } else {
    Ram_[Index_] = Byte;
  }
}

}  // namespace Sim
