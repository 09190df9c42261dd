// SPDX-License-Identifier: MIT
// Buffers handed to the driver that end right below an inaccessible page, after a run of fence
// bytes: a read or write past the end faults at once (a walk that strays crashes rather than
// finding a lucky value), and a write before the start shows in the fence.
#pragma once

#include <Uefi/UefiBaseTypes.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class GuardedMemory {
 public:
  // Size zero bytes; with none, Start is itself the first inaccessible byte.
  explicit GuardedMemory(size_t Size = 0) : Size_(Size) {
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t DataPages = (Size + FenceSize) / Page + 1;
    Mapped_ = (DataPages + 1) * Page;
    void *Mapping = mmap(nullptr, Mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED || mprotect(static_cast<UINT8 *>(Mapping) + DataPages * Page, Page, PROT_NONE) != 0) {
      std::fputs("cannot map guarded memory\n", stderr);
      std::abort();
    }
    Mapping_ = static_cast<UINT8 *>(Mapping);
    Start_ = Mapping_ + DataPages * Page - Size;
    std::memset(Start_ - FenceSize, FenceByte, FenceSize);
  }
  // A copy of Bytes.
  explicit GuardedMemory(const std::vector<UINT8> &Bytes) : GuardedMemory(Bytes.size()) {
    if (!Bytes.empty()) {
      std::memcpy(Start_, Bytes.data(), Bytes.size());
    }
  }
  ~GuardedMemory() { munmap(Mapping_, Mapped_); }
  GuardedMemory(const GuardedMemory &) = delete;
  GuardedMemory &operator=(const GuardedMemory &) = delete;

  UINT8 *Start() const { return Start_; }
  UINT8 *End() const { return Start_ + Size_; }  // the first inaccessible byte
  size_t Size() const { return Size_; }
  bool FenceIntact() const {
    for (size_t At = 1; At <= FenceSize; ++At) {
      if (Start_[-static_cast<ptrdiff_t>(At)] != FenceByte) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr size_t FenceSize = 64;
  static constexpr UINT8 FenceByte = 0xC5;
  size_t Size_;
  size_t Mapped_ = 0;
  UINT8 *Mapping_ = nullptr;
  UINT8 *Start_ = nullptr;
};

// A CHAR16 string the driver may only read: its terminator is the last accessible byte.
class GuardedString {
 public:
  explicit GuardedString(std::u16string Text)
      : Text_(std::move(Text)), Region_((Text_.size() + 1) * sizeof(CHAR16)) {
    std::memcpy(Region_.Start(), Text_.c_str(), Region_.Size());
  }
  const CHAR16 *Get() const { return reinterpret_cast<const CHAR16 *>(Region_.Start()); }
  const std::u16string &Text() const { return Text_; }
  bool Untouched() const {
    return Region_.FenceIntact() && std::memcmp(Region_.Start(), Text_.c_str(), Region_.Size()) == 0;
  }

 private:
  std::u16string Text_;
  GuardedMemory Region_;
};
