// SPDX-License-Identifier: MIT
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Seam/PortIo.h>

UINT8 IoRead8(UINTN Port) { return SeamPortIn8(static_cast<UINT16>(Port)); }

UINT16 IoRead16(UINTN Port) {
  ASSERT((Port & 1) == 0);
  return SeamPortIn16(static_cast<UINT16>(Port));
}

UINT32 IoRead32(UINTN Port) {
  ASSERT((Port & 3) == 0);
  return SeamPortIn32(static_cast<UINT16>(Port));
}

UINT8 IoWrite8(UINTN Port, UINT8 Value) {
  SeamPortOut8(static_cast<UINT16>(Port), Value);
  return Value;
}

UINT16 IoWrite16(UINTN Port, UINT16 Value) {
  ASSERT((Port & 1) == 0);
  SeamPortOut16(static_cast<UINT16>(Port), Value);
  return Value;
}

UINT32 IoWrite32(UINTN Port, UINT32 Value) {
  ASSERT((Port & 3) == 0);
  SeamPortOut32(static_cast<UINT16>(Port), Value);
  return Value;
}
