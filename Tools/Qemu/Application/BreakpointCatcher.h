// SPDX-License-Identifier: MIT
// Plays the debugger for the driver's breakpoint: a vector-3 handler registered through the CPU
// architectural protocol counts each int3 and lets execution go on after it.
#pragma once

#include <Uefi/UefiBaseTypes.h>

EFI_STATUS CatchBreakpoints();
VOID ReleaseBreakpoints();

UINTN BreakpointCount();
// Where execution resumed after the last breakpoint, and the byte just before it.
UINTN LastBreakpointResume();
UINT8 LastBreakpointOpcode();
