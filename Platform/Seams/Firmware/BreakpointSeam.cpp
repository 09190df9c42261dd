// Firmware side of the breakpoint seam.
#include <Seam/Breakpoint.h>

VOID SeamBreakpoint(VOID) { __asm__ __volatile__("int3"); }
