// Seam: the processor breakpoint and a debugger's view of a spinning loop. The image executes
// int3 and spins untouched; the host build records the breakpoint and lets a test play debugger.
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" VOID SeamBreakpoint(VOID);

#if JORV_HOST_SEAMS
// Called once per pass of a debugger-released loop, so a test can store into its index.
extern "C" VOID SeamDeadLoopPass(volatile UINTN *Index);
#else
inline VOID SeamDeadLoopPass(volatile UINTN *) {}
#endif
