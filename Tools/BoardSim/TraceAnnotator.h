// SPDX-License-Identifier: MIT
// Says what each port access means, from the register map and the state the accesses so far
// left in the devices (DLAB, the selected Super I/O register and logical device, the CMOS index).
#pragma once

#include "PortBus.h"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace BoardSim {

class TraceAnnotator {
 public:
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
  std::string SuperIoData(const Sim::PortAccess &Access);
  std::string CmosIndex(const Sim::PortAccess &Access);
  std::string CmosData(const Sim::PortAccess &Access);

  std::map<UINT16, UartState> Uarts_;
  std::optional<UINT8> SuperIoIndex_;
  std::optional<UINT8> LogicalDevice_;
  std::map<UINT8, UINT8> BaseHigh_;  // per logical device, as last written
  std::optional<UINT8> CmosIndex_;
  std::array<std::optional<UINT8>, 4> ErrorLevelBytes_{};  // CMOS 0x7A..0x7D, as last read
};

// "8N1, DLAB off": an LCR value's fields.
std::string DecodeLcr(UINT8 Value);
// "divisor 12, 9600 baud".
std::string DivisorText(UINT32 Divisor);

}  // namespace BoardSim
