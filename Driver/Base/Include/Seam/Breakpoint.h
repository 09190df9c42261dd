// SPDX-License-Identifier: MIT
// Seam: the processor breakpoint and a debugger's view of a spinning loop. The image executes
// int3 and spins untouched; the host build records the breakpoint and lets a test play debugger.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#if JORV_HOST_SEAMS
extern "C" VOID SeamBreakpoint(VOID);
// Called once per pass of a debugger-released loop, so a test can store into its index.
extern "C" VOID SeamDeadLoopPass(volatile UINTN *Index);
#else
// int3 in place, so the trapping address names the line that stopped, not a helper.
[[gnu::always_inline]] inline VOID SeamBreakpoint(VOID) { __asm__ __volatile__("int3"); }
inline VOID SeamDeadLoopPass(volatile UINTN *) {}
#endif
