// SPDX-License-Identifier: MIT
// The dual serial console's SerialPortWrite with any buffer while the UARTs change between bursts.
//
// Input: a flags byte (a null buffer; the secondary port's FIFO state, which must not matter), the
// byte count, one state per burst (the primary port's FIFOs on or off, and for each port how many
// polls its line status stays busy and what it reads meanwhile), then the bytes. The bytes sit in a
// heap buffer of exactly their count. Each burst's state takes effect when that burst's FIFO check
// has read IIR; the FIFO flag for the next burst is set at the same moment.
#include "CheckSupport.h"
#include "FuzzChecks.h"
#include "FuzzInput.h"

#include "PortBus.h"
#include "PortContract.h"
#include "SimPlatform.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace FuzzChecks {

namespace {

constexpr size_t MaxBytes = 400;
constexpr size_t BurstSize = Contract::BurstBytes;
constexpr UINT16 PrimaryBase = Contract::Primary;
constexpr UINT16 SecondaryBase = Contract::Secondary;
using Contract::Uart;

struct PortState {
  unsigned BusyPolls;
  UINT8 BusyValue;
};

struct BurstState {
  bool FifoEnabled;
  PortState Primary, Secondary;
};

// Reads of LSR until the wanted bits are all set: busy reads return BusyValue, then it is ready.
unsigned PollsUntil(const PortState &State, UINT8 Bits) {
  if (State.BusyPolls == 0 || (State.BusyValue & Bits) == Bits) {
    return 1;
  }
  return State.BusyPolls + 1;
}

void Hold(Sim::Uart16550 &Port, const PortState &State) { Port.HoldBusy(State.BusyPolls, State.BusyValue); }

void AppendPolls(Sim::Trace &Trace, UINT16 Base, unsigned Count) {
  for (unsigned Poll = 0; Poll < Count; ++Poll) {
    Trace.push_back(Sim::In8(Base + Uart::Lsr));
  }
}

}  // namespace

std::string CheckSerialWrite(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size) {
  FuzzInput In(Data, Size);
  const UINT8 Flags = In.Byte();
  const bool NullBuffer = (Flags & 0x1F) == 0x1F;
  const bool SecondaryFifo = (Flags & 0x20) == 0;
  const size_t Count = In.U16() % MaxBytes;

  std::vector<BurstState> Bursts;
  for (size_t Burst = 0; Burst <= (Count + BurstSize - 1) / BurstSize; ++Burst) {
    const UINT8 Primary = In.Byte();
    const UINT8 Secondary = In.Byte();
    Bursts.push_back({(Primary & 0x0F) != 0x0F, {unsigned(Primary >> 4), In.Byte()},
                      {unsigned(Secondary & 0x0F), In.Byte()}});
  }
  const auto Bytes = std::make_unique<UINT8[]>(Count);
  for (size_t Index = 0; Index < Count; ++Index) {
    Bytes[Index] = In.Remaining() != 0 ? In.Byte() : UINT8(Index);
  }

  Sim::SimPlatform Platform{Sim::ChipsetDecodedUarts()};  // the console runs without the Super I/O's routing
  Platform.Com2.SetFifoEnabled(SecondaryFifo);
  Platform.Com1.SetFifoEnabled(Bursts[0].FifoEnabled);
  Hold(Platform.Com1, Bursts[0].Primary);
  Hold(Platform.Com2, Bursts[0].Secondary);
  size_t FifoChecks = 0;
  Platform.Bus.Observer = [&](const Sim::PortAccess &Access) {
    if (Access.Dir != Sim::Direction::In || Access.Port != PrimaryBase + Uart::Iir || FifoChecks >= Bursts.size()) {
      return;
    }
    const BurstState &Now = Bursts[FifoChecks++];
    Hold(Platform.Com1, Now.Primary);
    Hold(Platform.Com2, Now.Secondary);
    if (FifoChecks < Bursts.size()) {
      Platform.Com1.SetFifoEnabled(Bursts[FifoChecks].FifoEnabled);
    }
  };

  const UINTN Result = Driver.SerialPortWrite(NullBuffer ? nullptr : Bytes.get(), Count);
  Platform.Bus.Observer = nullptr;

  // The accesses, the result and the bytes on the lines that the rules give.
  Sim::Trace Expected;
  UINTN ExpectedResult = 0;
  size_t Sent = 0;
  if (NullBuffer) {
    // Nothing is touched.
  } else if (Count == 0) {
    // A flush: both transmitters drained, the primary first.
    AppendPolls(Expected, PrimaryBase, PollsUntil(Bursts[0].Primary, Contract::Thre | Contract::Temt));
    AppendPolls(Expected, SecondaryBase, PollsUntil(Bursts[0].Secondary, Contract::Thre | Contract::Temt));
  } else {
    ExpectedResult = Count;
    for (size_t Burst = 0; Sent < Count; ++Burst) {
      Expected.push_back(Sim::In8(PrimaryBase + Uart::Iir));
      if (!Bursts[Burst].FifoEnabled) {
        ExpectedResult = 0;
        break;
      }
      AppendPolls(Expected, PrimaryBase, PollsUntil(Bursts[Burst].Primary, Contract::Temt));
      AppendPolls(Expected, SecondaryBase, PollsUntil(Bursts[Burst].Secondary, Contract::Temt));
      for (size_t InBurst = 0; InBurst < BurstSize && Sent < Count; ++InBurst, ++Sent) {
        Expected.push_back(Sim::Out8(PrimaryBase + Uart::Thr, Bytes[Sent]));
        Expected.push_back(Sim::Out8(SecondaryBase + Uart::Thr, Bytes[Sent]));
      }
    }
  }

  FUZZ_REQUIRE(Result == ExpectedResult, "SerialPortWrite of ", Count, " bytes", NullBuffer ? " from null" : "",
               " returned ", Result, ", expected ", ExpectedResult);
  const std::string Difference = Sim::CompareTraces(Platform.Bus.Accesses(), Expected);
  FUZZ_REQUIRE(Difference.empty(), "port accesses differ from the rules:\n", Difference);
  const std::string Line(reinterpret_cast<const char *>(Bytes.get()), Sent);
  FUZZ_REQUIRE(Platform.Com1.Transmitted() == Line, "the primary port received other bytes than the first ", Sent);
  FUZZ_REQUIRE(Platform.Com2.Transmitted() == Line, "the secondary port received other bytes than the first ", Sent);
  return {};
}

}  // namespace FuzzChecks
