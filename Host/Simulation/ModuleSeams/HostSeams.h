// SPDX-License-Identifier: MIT
// The host side of the seams, as a loaded module sees it: a table of callbacks into the
// simulated platform, handed to each module copy right after it is loaded.
#pragma once

#include <Uefi/UefiBaseTypes.h>

struct HOST_SEAMS {
  UINT32 (*PortRead)(UINT16 Port, UINT8 Width);
  VOID (*PortWrite)(UINT16 Port, UINT8 Width, UINT32 Value);
  VOID (*Breakpoint)(VOID);
  VOID (*DeadLoopPass)(volatile UINTN *Index);
};

extern "C" VOID JorvHostSeamsBind(const HOST_SEAMS *Seams);
