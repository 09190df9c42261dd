// SPDX-License-Identifier: MIT
// A Super I/O configuration interface at an index port and a data port (the contract's unless the board
// places it elsewhere). Register 0x07 selects the logical device that registers 0x30 and above
// address. A part with an entry key is in configuration mode only once the key's bytes went to its
// index port in a row, and leaves it on its exit key written there; outside it its ports read all
// ones and configuration writes are ignored (and counted). A part without a key is always open. A
// logical device decodes its I/O range only while its activate bit is set, at the base its
// registers 0x60 and 0x61 hold.
#pragma once

#include "PortBus.h"
#include "PortContract.h"

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Sim {

class SuperIo : public Device {
 public:
  static constexpr UINT16 DefaultIndexPort = Contract::SioIndex;
  static constexpr UINT16 DefaultDataPort = Contract::SioData;
  static constexpr UINT8 LogicalDeviceSelect = Contract::SioLogicalDevice;
  // The byte most parts leave configuration mode on, written to the index port.
  static constexpr UINT8 DefaultExitKey = 0xAA;

  SuperIo() = default;
  SuperIo(UINT16 IndexPort, UINT16 DataPort, std::vector<UINT8> EntryKey, UINT8 ExitKey = DefaultExitKey)
      : IndexPort_(IndexPort), DataPort_(DataPort), EntryKey_(std::move(EntryKey)), ExitKey_(ExitKey) {}

  UINT16 IndexPort() const { return IndexPort_; }
  UINT16 DataPort() const { return DataPort_; }
  const std::vector<UINT8> &EntryKey() const { return EntryKey_; }
  UINT8 ExitKey() const { return ExitKey_; }
  // In configuration mode now.
  bool Unlocked() const { return KeyMatched_ == EntryKey_.size(); }
  // The entry key was accepted at least once in the run.
  bool EverUnlocked() const { return EverUnlocked_ || EntryKey_.empty(); }
  // Times the exit key closed configuration mode.
  unsigned Exits() const { return Exits_; }
  // Configuration writes the part ignored: before its entry key was first accepted, and after an
  // exit key closed it again (key bytes excepted).
  unsigned IgnoredBeforeKey() const { return IgnoredBeforeKey_; }
  unsigned IgnoredAfterExit() const { return IgnoredAfterExit_; }
  // The hook wrote the device's base registers (0x60 or 0x61) in the run.
  bool BaseWritten(UINT8 LogicalDevice) const { return BaseWritten_.count(LogicalDevice) != 0; }

  void SetRegister(UINT8 LogicalDevice, UINT8 Index, UINT8 Value) { Registers_[{LogicalDevice, Index}] = Value; }
  UINT8 Register(UINT8 LogicalDevice, UINT8 Index) const;
  UINT8 SelectedDevice() const { return Selected_; }

  // Where a logical device decodes now: its I/O base while its activate bit is set.
  std::optional<UINT16> DecodedBase(UINT8 LogicalDevice) const;
  // The I/O base its registers hold, active or not.
  UINT16 RoutedBase(UINT8 LogicalDevice) const;
  bool Active(UINT8 LogicalDevice) const;
  // An activate write cleared the bit of this device after it had been set.
  bool Deactivated(UINT8 LogicalDevice) const { return Deactivated_.count(LogicalDevice) != 0; }

  bool Claims(UINT16 Port) const override;
  UINT32 Read(UINT16 Port, UINT8 Width) override;
  void Write(UINT16 Port, UINT8 Width, UINT32 Value) override;

 private:
  UINT16 IndexPort_ = DefaultIndexPort;
  UINT16 DataPort_ = DefaultDataPort;
  std::vector<UINT8> EntryKey_;
  UINT8 ExitKey_ = DefaultExitKey;
  size_t KeyMatched_ = 0;  // bytes of the key written in a row so far
  bool EverUnlocked_ = false;
  unsigned Exits_ = 0;
  unsigned IgnoredBeforeKey_ = 0;
  unsigned IgnoredAfterExit_ = 0;
  std::set<UINT8> BaseWritten_;
  std::map<std::pair<UINT8, UINT8>, UINT8> Registers_;  // unset registers read 0x00
  UINT8 Index_ = 0;
  UINT8 Selected_ = 0;
  std::set<UINT8> Deactivated_;
};

}  // namespace Sim
