// SPDX-License-Identifier: MIT
// A fresh platform and firmware with a freshly loaded driver module, for the serial routing and
// the dual console.
#pragma once

#include "SerialTraces.h"
#include "Support/PlatformTest.h"

#include <Library/PlatformHookLib.h>
#include <Library/SerialPortLib.h>

#include <ostream>
#include <string>

class SerialFixture : public PlatformTest {
 protected:
  // The console's write is driven on its own, without its start routing the UARTs: a board whose
  // chipset decodes them. The routing itself is checked access by access.
  SerialFixture() { Platform.DecodeUartsByChipset(); }
  void TearDown() override {
    PlatformTest::TearDown();
    // No hardware flow control: the modem status register is never read.
    using namespace SerialTraces;
    EXPECT_TRUE(Platform.Bus.AccessesTo({Primary + Uart::Msr, Secondary + Uart::Msr}).empty());
  }

  // A port as earlier firmware may have left it.
  static void LeftAs(Sim::Uart16550 &Port, UINT8 Lcr, UINT16 Divisor) {
    Port.SetLcr(Lcr);
    Port.SetDivisor(Divisor);
  }
};

// The image's build of the module.
class SerialTest : public SerialFixture {
 protected:
  Sim::LoadedModule Module{"JorvNmiButtonDxe"};
  decltype(&::PlatformHookSerialPortInitialize) PlatformHookSerialPortInitialize =
      JORV_FN(Module, PlatformHookSerialPortInitialize);
  decltype(&::SerialPortInitialize) SerialPortInitialize = JORV_FN(Module, SerialPortInitialize);
  decltype(&::SerialPortWrite) SerialPortWrite = JORV_FN(Module, SerialPortWrite);

  UINTN Send(const std::string &Bytes) {
    return SerialPortWrite(reinterpret_cast<const UINT8 *>(Bytes.data()), Bytes.size());
  }
};

// Rows of a table are named for what they show, and print as their name. A file with rows in an
// unnamed namespace brings this in with `using ::PrintTo;`.
template <typename ROW>
  requires requires(const ROW &Row) { Row.Name; }
void PrintTo(const ROW &Row, std::ostream *Stream) {
  *Stream << Row.Name;
}

struct RowName {
  template <typename INFO>
  std::string operator()(const INFO &Info) const {
    return Info.param.Name;
  }
};
