// SPDX-License-Identifier: MIT
// Compiled into every host module copy: forwards the seams to the table the loader binds.
#include "HostSeams.h"

#include <Seam/Breakpoint.h>
#include <Seam/PortIo.h>

namespace {
constinit const HOST_SEAMS *gHostSeams = nullptr;
}

VOID JorvHostSeamsBind(const HOST_SEAMS *Seams) { gHostSeams = Seams; }

UINT8 SeamPortIn8(UINT16 Port) { return static_cast<UINT8>(gHostSeams->PortRead(Port, 8)); }
UINT16 SeamPortIn16(UINT16 Port) { return static_cast<UINT16>(gHostSeams->PortRead(Port, 16)); }
UINT32 SeamPortIn32(UINT16 Port) { return gHostSeams->PortRead(Port, 32); }
VOID SeamPortOut8(UINT16 Port, UINT8 Value) { gHostSeams->PortWrite(Port, 8, Value); }
VOID SeamPortOut16(UINT16 Port, UINT16 Value) { gHostSeams->PortWrite(Port, 16, Value); }
VOID SeamPortOut32(UINT16 Port, UINT32 Value) { gHostSeams->PortWrite(Port, 32, Value); }
VOID SeamBreakpoint(VOID) { gHostSeams->Breakpoint(); }
VOID SeamDeadLoopPass(volatile UINTN *Index) { gHostSeams->DeadLoopPass(Index); }
