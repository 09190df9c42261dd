// SPDX-License-Identifier: MIT
// Says what each port access means, from the register map and the state the accesses so far
// left in the devices (DLAB, the selected Super I/O register and logical device, the CMOS index).
#pragma once

#include "PortBus.h"
#include "SimPlatform.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace BoardSim {

// The meaning of an access to a port no device of the board decodes.
inline constexpr const char *NoDeviceMeaning = "no device on the board's port map";

class TraceAnnotator {
 public:
  // The UARTs and the Super I/O where the board places them (by default where a PC has them).
  explicit TraceAnnotator(const Sim::Placement &Where = {});

  // The UART's LCR and divisor before the first access, as earlier firmware left them; an LCR
  // access the trace shows takes over from there.
  void AssumeUart(UINT16 Base, UINT8 Lcr, UINT16 Divisor);

  // The meaning of the next access of the trace; call once per access, in order.
  std::string Annotate(const Sim::PortAccess &Access);

 private:
  struct UartState {
    UINT8 Lcr = 0x03;
    UINT8 Dlm = 0x00;
  };
  std::string Uart(const char *Name, UINT16 Base, const Sim::PortAccess &Access);
  std::string SuperIoIndex(const Sim::PortAccess &Access);
  std::string SuperIoLocked(const Sim::PortAccess &Access, bool IndexPort);
  std::string SuperIoData(const Sim::PortAccess &Access);
  std::string CmosIndex(const Sim::PortAccess &Access);
  std::string CmosData(const Sim::PortAccess &Access);

  struct Port {
    UINT16 First;
    UINT16 Last;
    UINT8 Width;
    UINT8 Kind;  // a RegisterMap::Device
    const char *Name;
  };
  std::vector<Port> Ports_;
  std::vector<UINT8> EntryKey_;
  size_t KeyMatched_ = 0;
  std::map<UINT16, UartState> Uarts_;
  std::optional<UINT8> SuperIoIndex_;
  std::optional<UINT8> LogicalDevice_;
  std::map<UINT8, UINT8> BaseHigh_;  // per logical device, as last written
  std::optional<UINT8> CmosIndex_;
  std::array<std::optional<UINT8>, 4> ErrorLevelBytes_{};  // the error level's CMOS bytes, as last read
};

// "8N1, DLAB off": an LCR value's fields.
std::string DecodeLcr(UINT8 Value);
// "divisor 12, 9600 baud".
std::string DivisorText(UINT32 Divisor);

}  // namespace BoardSim
