// SPDX-License-Identifier: MIT
// What the pool held behind both strings of each AddPostMessage call, and how many pool events
// came before it, taken during the call: the blocks may be released and reused afterwards.
#pragma once

#include "PostMessageService.h"

namespace PostMessageBlocks {

inline constexpr UINTN BlockCopySize = 192;

struct BlockCopy {
  UINTN Size;  // 0 when the pointer is not a recorded block
  UINT8 Bytes[BlockCopySize];
};

struct CallBlocks {
  BlockCopy IdText;
  BlockCopy Message;
  UINTN PoolEventsBefore;  // pool events recorded when the call came in
};

// The observer the tests install the POST-message service with.
VOID Record(const PostMessageService::Registration &Call, UINTN Index);

const CallBlocks &At(UINTN Index);

}  // namespace PostMessageBlocks
