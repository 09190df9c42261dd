// SPDX-License-Identifier: MIT
#include <Library/CmosLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>

UINT8 CmosRead8(UINT8 Index) {
  ASSERT(Index < 0x80);
  IoWrite8(Board::CmosIndexPort, Index);
  return IoRead8(Board::CmosDataPort);
}
