// SPDX-License-Identifier: MIT
#include "Devices/SuperIo.h"

#include "PortContract.h"

namespace Sim {

// Models the configuration registers as a map keyed by logical device and index, with a key
// sequence in front. Writes to the index port first advance the key; once it is complete they
// choose a register, and data port writes then store into the selected device. The decoding
// queries read the same map, so a stored base or activate bit takes effect at once.
UINT8 SuperIo::Register(UINT8 LogicalDevice, UINT8 Index) const {
  const auto Found = Registers_.find({LogicalDevice, Index});
  return Found == Registers_.end() ? 0x00 : Found->second;
}

bool SuperIo::Active(UINT8 LogicalDevice) const {
  return (Register(LogicalDevice, Contract::SioActivate) & Contract::SioActive) != 0;
}

UINT16 SuperIo::RoutedBase(UINT8 LogicalDevice) const {
  // The high byte is shifted above the low one: 0x03 and 0xF8 give 0x03F8.
  return static_cast<UINT16>(Register(LogicalDevice, Contract::SioBaseHigh) << 8 |
                             Register(LogicalDevice, Contract::SioBaseLow));
}

std::optional<UINT16> SuperIo::DecodedBase(UINT8 LogicalDevice) const {
  if (!Active(LogicalDevice)) {
    return std::nullopt;
  }
  return RoutedBase(LogicalDevice);
}

bool SuperIo::Claims(UINT16 Port) const { return Port == IndexPort_ || Port == DataPort_; }

UINT32 SuperIo::Read(UINT16 Port, UINT8) {
  if (!Unlocked()) {
    return 0xFF;
  }
  if (Port == IndexPort_) {
    return Index_;
  }
  return Index_ == LogicalDeviceSelect ? Selected_ : Register(Selected_, Index_);
}

void SuperIo::Write(UINT16 Port, UINT8, UINT32 Value) {
  const UINT8 Byte = static_cast<UINT8>(Value);
  if (!Unlocked()) {
    // While locked, KeyMatched_ is below the key's length, so it can index EntryKey_.
    const size_t Before = KeyMatched_;
    if (Port == IndexPort_) {
      // A wrong byte starts the key over; it may itself be the key's first byte.
      KeyMatched_ = Byte == EntryKey_[KeyMatched_] ? KeyMatched_ + 1 : Byte == EntryKey_[0] ? 1 : 0;
    }
    // Only a byte that advances the key escapes the count; one that restarts it is counted as
    // ignored, as is a data port write.
    if (Port != IndexPort_ || KeyMatched_ != Before + 1) {
      ++(Exits_ == 0 ? IgnoredBeforeKey_ : IgnoredAfterExit_);
    }
    EverUnlocked_ = EverUnlocked_ || Unlocked();
    return;
  }
  // This comes before the index is stored, so the exit byte leaves Index_ unchanged. A part
  // without a key takes the same value as an ordinary index.
  if (Port == IndexPort_ && !EntryKey_.empty() && Byte == ExitKey_) {
    KeyMatched_ = 0;
    ++Exits_;
    return;
  }
  if (Port == IndexPort_) {
    Index_ = Byte;
  } else if (Index_ == LogicalDeviceSelect) {
    Selected_ = Byte;
  } else {
    // Active reads the stored value, so this has to run before the new byte goes into the map.
    if (Index_ == Contract::SioActivate && Active(Selected_) && (Byte & Contract::SioActive) == 0) {
      Deactivated_.insert(Selected_);
    }
    if (Index_ == Contract::SioBaseHigh || Index_ == Contract::SioBaseLow) {
      BaseWritten_.insert(Selected_);
    }
    Registers_[{Selected_, Index_}] = Byte;
  }
}

}  // namespace Sim
