// SPDX-License-Identifier: MIT
// A Super I/O configuration interface at an index port and a data port (the contract's unless the board
// places it elsewhere). Register 0x07 selects the logical device that registers 0x30 and above
// address. A part with an entry key answers only once the key's bytes went to its index port in a
// row; until then its ports read all ones and writes to the data port go nowhere. A logical
// device decodes its I/O range only while its activate bit is set, at the base its registers 0x60
// and 0x61 hold.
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

  SuperIo() = default;
  SuperIo(UINT16 IndexPort, UINT16 DataPort, std::vector<UINT8> EntryKey)
      : IndexPort_(IndexPort), DataPort_(DataPort), EntryKey_(std::move(EntryKey)) {}

  UINT16 IndexPort() const { return IndexPort_; }
  UINT16 DataPort() const { return DataPort_; }
  const std::vector<UINT8> &EntryKey() const { return EntryKey_; }
  bool Unlocked() const { return KeyMatched_ == EntryKey_.size(); }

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
  size_t KeyMatched_ = 0;  // bytes of the key written in a row so far
  std::map<std::pair<UINT8, UINT8>, UINT8> Registers_;  // unset registers read 0x00
  UINT8 Index_ = 0;
  UINT8 Selected_ = 0;
  std::set<UINT8> Deactivated_;
};

}  // namespace Sim
