// SPDX-License-Identifier: MIT
#include "PostMessageBlocks.h"

#include <Library/BaseMemoryLib.h>

#include "ServiceRecorder.h"

namespace PostMessageBlocks {
namespace {

// Keeps a copy of the pool bytes behind both strings of a registration, in the slot of the call's
// index, for At to return later. Record sizes each copy by looking its address up among
// ServiceRecorder's pool events.
constinit CallBlocks gCalls[PostMessageService::MaxRegistrations] = {};

VOID CopyBlock(BlockCopy &To, const VOID *Buffer) {
  To.Size = 0;
  // Newest first: the pool can hand an address out again, and its latest allocation has the size
  // in force.
  for (UINTN Index = ServiceRecorder::PoolEventCount(); Index != 0; --Index) {
    const ServiceRecorder::PoolEvent &Event = ServiceRecorder::PoolEventAt(Index - 1);
    if (Event.Kind == ServiceRecorder::PoolKind::Allocate && Event.Buffer == Buffer) {
      To.Size = Event.Size < BlockCopySize ? Event.Size : BlockCopySize;
      CopyMem(To.Bytes, Buffer, To.Size);
      return;
    }
  }
}

}  // namespace

VOID Record(const PostMessageService::Registration &Call, UINTN Index) {
  CallBlocks &Blocks = gCalls[Index];
  Blocks.PoolEventsBefore = ServiceRecorder::PoolEventCount();
  CopyBlock(Blocks.IdText, Call.IdText);
  CopyBlock(Blocks.Message, Call.Message);
}

const CallBlocks &At(UINTN Index) { return gCalls[Index]; }

}  // namespace PostMessageBlocks
