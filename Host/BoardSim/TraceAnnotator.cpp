// SPDX-License-Identifier: MIT
#include "TraceAnnotator.h"

#include "RegisterMap.h"
#include "Text.h"

#include <cstdio>
#include <string_view>

namespace BoardSim {

namespace Map = RegisterMap;

namespace {

// Explains each port access of a trace in words, in the light of the accesses before it. The
// constructor moves the register map's rows to the ports this board uses; Annotate finds the row
// that holds the access's port and hands over to the method for that kind of device. Those methods
// remember what later accesses depend on: the latch bit and divisor high byte of each UART, the
// selected Super I/O and CMOS registers, and the progress along the entry key. Accesses must
// therefore be passed in the order they happened, each once.
template <typename ROW, size_t Count>
const char *NameOf(const ROW (&Table)[Count], UINT8 Value) {
  for (const ROW &Row : Table) {
    if (Row.Value == Value) {
      return Row.Name;
    }
  }
  return nullptr;
}

template <size_t Count>
const char *CodeNameOf(const Map::CodeName (&Table)[Count], UINT32 Value) {
  for (const Map::CodeName &Row : Table) {
    if (Row.Value == Value) {
      return Row.Name;
    }
  }
  return nullptr;
}

// The names of the set bits, joined with ", ".
template <size_t Count>
std::string SetBits(const Map::BitName (&Table)[Count], UINT8 Value) {
  // Stays empty when no named bit is set; DecodeLsr, DecodeFcr and the MCR case test for that to
  // choose their wording.
  std::string Names;
  for (const Map::BitName &Row : Table) {
    if ((Value & Row.Mask) != 0) {
      Names += (Names.empty() ? "" : ", ") + std::string(Row.Name);
    }
  }
  return Names;
}

// Visible leaves a single quote alone, so it is escaped here to keep the surrounding quotes
// readable; a carriage return shows as '\r'.
std::string Character(UINT8 Byte) {
  if (Byte == '\'') {
    return "'\\''";
  }
  return "'" + Visible(std::string(1, static_cast<char>(Byte))) + "'";
}

// Empty at the device's own width, so only unusual accesses are marked: 16 bits on an 8-bit range
// add " (16-bit access)".
std::string WidthNote(const Sim::PortAccess &Access, const Map::PortRange &Range) {
  return Access.Width == Range.Width ? "" : " (" + std::to_string(Access.Width) + "-bit access)";
}

// The 8-bit devices are decoded from the low byte alone, even when the access was wider; WidthNote
// tells the reader of the width.
UINT8 Byte(const Sim::PortAccess &Access) { return static_cast<UINT8>(Access.Value & 0xFF); }

}  // namespace

std::string DivisorText(UINT32 Divisor) {
  // Must come first: the remainder below would divide by zero.
  if (Divisor == 0) {
    return "divisor 0, no baud clock";
  }
  std::string Text = "divisor " + std::to_string(Divisor) + ", ";
  // A rate that divides evenly is printed whole, any other with one decimal.
  if (Contract::UartClockBaud % Divisor == 0) {
    return Text + std::to_string(Contract::UartClockBaud / Divisor) + " baud";
  }
  char Baud[32];
  std::snprintf(Baud, sizeof(Baud), "%.1f baud", static_cast<double>(Contract::UartClockBaud) / Divisor);
  return Text + Baud;
}

std::string DecodeLcr(UINT8 Value) {
  // The word-length field counts up from 5 bits, so a field of 3 means 8 data bits. The
  // two-stop-bits flag means 1.5 stop bits with 5-bit characters and 2 with longer ones.
  const unsigned DataBits = 5u + (Value & Contract::LcrWordLength);
  const char *Stop = (Value & Contract::LcrTwoStopBits) == 0 ? "1" : DataBits == 5 ? "1.5" : "2";
  // LcrParities needs a row for each value the mask lets through: NameOf gives null for an unknown
  // one, and null cannot be appended to a string. The tables of transmit states, FIFO states and
  // FIFO triggers used below are under the same rule.
  std::string Text = std::to_string(DataBits) + NameOf(Map::LcrParities, Value & Contract::LcrParityMask) + Stop;
  if ((Value & Contract::LcrBreak) != 0) {
    Text += ", break";
  }
  return Text + ((Value & Contract::Dlab) != 0 ? ", DLAB on" : ", DLAB off");
}

// The transmitter bits are read together as one state, which is always named; the other set bits
// follow only if there are any.
static std::string DecodeLsr(UINT8 Value) {
  std::string Text = NameOf(Map::LsrTransmitStates, Value & Map::LsrTransmitMask);
  const std::string Others = SetBits(Map::LsrBits, Value);
  return Others.empty() ? Text : Text + ", " + Others;
}

static std::string DecodeIir(UINT8 Value) {
  std::string Text = NameOf(Map::IirFifoStates, Value & Contract::IirFifoMask);
  const char *Interrupt = NameOf(Map::IirInterrupts, Value & Contract::IirInterruptMask);
  // Unlike the FIFO state, an interrupt value without a row is expected and falls back to its raw
  // bits.
  return Text + ", " + (Interrupt != nullptr ? Interrupt : "interrupt bits " + Hex(Value & Contract::IirInterruptMask));
}

static std::string DecodeFcr(UINT8 Value) {
  if (Value == 0) {
    return "FIFOs off";
  }
  std::string Text = SetBits(Map::FcrBits, Value);
  // The trigger level means something only with the FIFOs enabled; without them set trigger bits
  // are shown as a raw number, so that nothing written is hidden.
  if ((Value & Contract::FcrFifoEnable) != 0) {
    Text += std::string(", ") + NameOf(Map::FcrTriggers, Value & Map::FcrTriggerMask);
  } else if ((Value & Map::FcrTriggerMask) != 0) {
    Text += (Text.empty() ? "" : ", ") + std::string("trigger bits ") + Hex(Value & Map::FcrTriggerMask);
  }
  return Text;
}

TraceAnnotator::TraceAnnotator(const Sim::Placement &Where) : EntryKey_(Where.SuperIoEntryKey) {
  // The map's rows, the UARTs and the Super I/O moved to where this board decodes them.
  for (const Map::PortRange &Range : Map::Ports) {
    Port Placed{Range.First, Range.Last, Range.Width, static_cast<UINT8>(Range.Kind), Range.Name};
    if (Range.Kind == Map::Device::Uart) {
      // A UART row not named COM1 is placed at COM2's base, so the name in the map decides where a
      // row lands.
      const UINT16 Base = std::string_view(Range.Name) == "COM1" ? Where.Com1Base : Where.Com2Base;
      Placed.First = Base;
      // The span of the row is kept: one of 8 ports moved to 0x2E8 ends at 0x2EF.
      Placed.Last = static_cast<UINT16>(Base + (Range.Last - Range.First));
    } else if (Range.Kind == Map::Device::SuperIoIndex) {
      Placed.First = Placed.Last = Where.SuperIoIndex;
    } else if (Range.Kind == Map::Device::SuperIoData) {
      Placed.First = Placed.Last = Where.SuperIoData;
    }
    // The map's order is kept, and Annotate takes the first range that fits: should two placed
    // ranges overlap, the earlier row wins.
    Ports_.push_back(Placed);
  }
}

// Starts a UART off as if its LCR and divisor had been written before the trace. Base must be the
// placed base, the key under which Uart looks the state up. Only the divisor's high byte is kept,
// as the low byte is in the access that gets explained: 0x0180 leaves 0x01.
void TraceAnnotator::AssumeUart(UINT16 Base, UINT8 Lcr, UINT16 Divisor) {
  Uarts_[Base] = UartState{Lcr, static_cast<UINT8>(Divisor >> 8)};
}

std::string TraceAnnotator::Annotate(const Sim::PortAccess &Access) {
  for (const Port &Placed : Ports_) {
    if (Access.Port < Placed.First || Access.Port > Placed.Last) {
      continue;
    }
    const Map::PortRange Range{Placed.First, Placed.Last, Placed.Width, static_cast<Map::Device>(Placed.Kind),
                               Placed.Name};
    // An empty key is never locked. Once the whole key has matched, SuperIoLocked is no longer
    // called, and as it alone moves KeyMatched_ here, the configuration stays open.
    const bool Locked = KeyMatched_ < EntryKey_.size();
    if (Locked && (Range.Kind == Map::Device::SuperIoIndex || Range.Kind == Map::Device::SuperIoData)) {
      return SuperIoLocked(Access, Range.Kind == Map::Device::SuperIoIndex) + WidthNote(Access, Range);
    }
    switch (Range.Kind) {
      case Map::Device::Uart:
        return Uart(Range.Name, Range.First, Access) + WidthNote(Access, Range);
      case Map::Device::SuperIoIndex:
        return SuperIoIndex(Access) + WidthNote(Access, Range);
      case Map::Device::SuperIoData:
        return SuperIoData(Access) + WidthNote(Access, Range);
      case Map::Device::CmosIndex:
        return CmosIndex(Access) + WidthNote(Access, Range);
      case Map::Device::CmosData:
        return CmosData(Access) + WidthNote(Access, Range);
      case Map::Device::DiagnosticCode:
      case Map::Device::LoopMarker: {
        const bool Code = Range.Kind == Map::Device::DiagnosticCode;
        if (Access.Dir == Sim::Direction::In) {
          return std::string(Range.Name) + " port read" + WidthNote(Access, Range);
        }
        // Four bits a digit, so the value is padded to the access's width: 2 digits for 8 bits, 8
        // for 32.
        const int Digits = Access.Width / 4;
        // Compared at full width, not by the low byte, since a loop marker is a 32-bit value.
        const char *Name = Code ? CodeNameOf(Map::DiagnosticCodes, Access.Value) : CodeNameOf(Map::LoopMarkers, Access.Value);
        return std::string(Range.Name) + " " + Hex(Access.Value, Digits) + (Name != nullptr ? std::string(", ") + Name : "") +
               WidthNote(Access, Range);
      }
    }
  }
  return NoDeviceMeaning;
}

// Before its entry key the part answers nothing; each index write moves along the key or starts it over.
std::string TraceAnnotator::SuperIoLocked(const Sim::PortAccess &Access, bool IndexPort) {
  const std::string Key = std::to_string(EntryKey_.size());
  // Only index writes count towards the key; reads and data accesses in between leave the progress
  // as it is.
  if (!IndexPort || Access.Dir == Sim::Direction::In) {
    return std::string("Super I/O ") + (IndexPort ? "index" : "data") + " " +
           (Access.Dir == Sim::Direction::In ? "read" : "write") + " before the entry key: no answer";
  }
  const UINT8 Value = Byte(Access);
  // The subscript is in range because Annotate comes here only while KeyMatched_ is below the
  // key's size.
  if (Value == EntryKey_[KeyMatched_]) {
    ++KeyMatched_;
    return "Super I/O: entry key byte " + std::to_string(KeyMatched_) + " of " + Key +
           (KeyMatched_ == EntryKey_.size() ? ", configuration open" : "");
  }
  // A wrong byte may itself begin a new key. With a key of 0x11 0x22, the writes 0x11 0x11 0x22
  // still open the part: the second 0x11 keeps the progress at 1 instead of dropping it to 0.
  KeyMatched_ = Value == EntryKey_[0] ? 1 : 0;
  return "Super I/O: " + Hex(Value) + " is not the entry key's next byte" +
         (KeyMatched_ == 1 ? ", the key starts over at byte 1 of " + Key : ", the key starts over");
}

std::string TraceAnnotator::Uart(const char *Name, UINT16 Base, const Sim::PortAccess &Access) {
  // Kept by base address, so that one port's DLAB and divisor do not affect how the other is read.
  UartState &State = Uarts_[Base];
  const auto Offset = static_cast<Map::Uart>(Access.Port - Base);
  const bool Write = Access.Dir == Sim::Direction::Out;
  // Taken before the access is decoded: a write to LCR is itself looked up under the old DLAB, and
  // the new one counts from the next access.
  const bool Dlab = (State.Lcr & Contract::Dlab) != 0;
  const UINT8 Value = Byte(Access);
  const Map::UartRegister *Row = nullptr;
  // One offset stands for several registers, so direction and DLAB choose among the rows. On a
  // 16550 offset 0 is the transmit register when written, the receive register when read, and the
  // divisor's low byte while DLAB is on.
  for (const Map::UartRegister &Each : Map::UartRegisters) {
    const bool DirectionFits = Each.Dir == Map::Access::Both || (Each.Dir == Map::Access::Write) == Write;
    const bool LatchFits = Each.Dlab == Map::Latch::Any || (Each.Dlab == Map::Latch::On) == Dlab;
    if (Each.Offset == Offset && DirectionFits && LatchFits) {
      Row = &Each;
      break;
    }
  }
  const std::string Prefix = std::string(Name) + " ";
  if (!Access.Decoded) {
    // Nothing answered: the part keeps no state of it, so neither does the annotation.
    const std::string Register = Row != nullptr ? Row->Name : "register " + std::to_string(static_cast<unsigned>(Offset));
    return Prefix + Register + ": not decoded, " + (Write ? "the write goes nowhere" : "the read floats");
  }
  if (Row == nullptr) {
    return Prefix + "register " + std::to_string(static_cast<unsigned>(Offset)) + ": " + (Write ? "write to a read-only register" : "read");
  }
  std::string Meaning;
  switch (Row->Decode) {
    case Map::UartDecode::None:
      break;
    case Map::UartDecode::Character:
      Meaning = Character(Value);
      break;
    case Map::UartDecode::DivisorHigh:
      // Remembered on reads as well as writes, as both show what the register holds.
      State.Dlm = Value;
      Meaning = "divisor high byte " + Hex(Value);
      break;
    case Map::UartDecode::DivisorLow:
      // The high byte last seen completes the divisor: 0x01 followed by a low byte of 0x80 gives 1
      // * 256 + 128 = 384. The rate is therefore told with the low byte and not with the high one.
      Meaning = "divisor low byte " + Hex(Value) + ", " + DivisorText(UINT32(State.Dlm) * 256u + Value);
      break;
    case Map::UartDecode::Ier:
      Meaning = Value == 0 ? "interrupts off" : "interrupts on: " + SetBits(Map::IerBits, Value);
      break;
    case Map::UartDecode::Iir:
      Meaning = DecodeIir(Value);
      break;
    case Map::UartDecode::Fcr:
      Meaning = DecodeFcr(Value);
      break;
    case Map::UartDecode::Lcr:
      // The next access to this UART takes its DLAB from here.
      State.Lcr = Value;
      Meaning = DecodeLcr(Value);
      break;
    case Map::UartDecode::Mcr:
      Meaning = SetBits(Map::McrBits, Value);
      Meaning = Meaning.empty() ? "DTR, RTS, OUT1, OUT2 off" : Meaning + " on";
      break;
    case Map::UartDecode::Lsr:
      Meaning = DecodeLsr(Value);
      break;
    case Map::UartDecode::Msr:
      Meaning = Value == 0 ? "no modem lines" : SetBits(Map::MsrBits, Value);
      break;
  }
  // A register without a decoding is given by its name alone.
  return Prefix + Row->Name + (Meaning.empty() ? "" : ": " + Meaning);
}

namespace {

const Map::SuperIoRegister *SuperIoRow(UINT8 Index) {
  for (const Map::SuperIoRegister &Row : Map::SuperIoRegisters) {
    if (Row.Index == Index) {
      return &Row;
    }
  }
  return nullptr;
}

const Map::CmosRegister *CmosRow(UINT8 Index) {
  for (const Map::CmosRegister &Row : Map::CmosRegisters) {
    if (Index >= Row.First && Index <= Row.Last) {
      return &Row;
    }
  }
  return nullptr;
}

// Empty for an index without a row. In a row of several registers the position is added, counted
// from 0: index 0x12 in a row from 0x10 to 0x13 gets " 2".
std::string CmosRegisterName(UINT8 Index) {
  const Map::CmosRegister *Row = CmosRow(Index);
  if (Row == nullptr) {
    return "";
  }
  if (Row->First == Row->Last) {
    return Row->Name;
  }
  return std::string(Row->Name) + " " + std::to_string(Index - Row->First);
}

}  // namespace

std::string TraceAnnotator::SuperIoIndex(const Sim::PortAccess &Access) {
  if (Access.Dir == Sim::Direction::In) {
    return "Super I/O index read";
  }
  const UINT8 Index = Byte(Access);
  // Data accesses carry no register number, so SuperIoData depends on this; reading the index port
  // leaves the selection alone.
  SuperIoIndex_ = Index;
  const Map::SuperIoRegister *Row = SuperIoRow(Index);
  return "Super I/O: select register " + Hex(Index) + (Row != nullptr ? std::string(" (") + Row->Name + ")" : "");
}

std::string TraceAnnotator::SuperIoData(const Sim::PortAccess &Access) {
  const UINT8 Value = Byte(Access);
  const bool Write = Access.Dir == Sim::Direction::Out;
  if (!SuperIoIndex_) {
    return std::string("Super I/O data ") + (Write ? "write" : "read") + " with no register selected";
  }
  const Map::SuperIoRegister *Row = SuperIoRow(*SuperIoIndex_);
  // Handled before the prefix is built, because this register chooses the device that the prefix
  // names for the accesses after it. Only a write changes that choice.
  if (Row != nullptr && Row->Decode == Map::SuperIoDecode::LogicalDevice) {
    if (Write) {
      LogicalDevice_ = Value;
    }
    const char *Device = NameOf(Map::SuperIoDevices, Value);
    return "Super I/O logical device: " + std::to_string(Value) + (Device != nullptr ? std::string(" (") + Device + ")" : "");
  }
  const std::string Prefix =
      LogicalDevice_ ? "Super I/O device " + std::to_string(*LogicalDevice_) + " " : std::string("Super I/O ");
  if (Row == nullptr) {
    return Prefix + "register " + Hex(*SuperIoIndex_) + ": " + Hex(Value);
  }
  std::string Meaning;
  switch (Row->Decode) {
    case Map::SuperIoDecode::LogicalDevice:
      break;
    case Map::SuperIoDecode::Activate:
      // Just the one exact value activates a device; any other nonzero value is pointed out, as it
      // leaves the device inactive.
      Meaning = Value == Contract::SioActive ? "active"
                : Value == 0x00             ? "inactive"
                                            : Hex(Value) + ", not " + Hex(Contract::SioActive) + ": counts as inactive";
      break;
    case Map::SuperIoDecode::BaseHigh:
      if (Write && LogicalDevice_) {
        // Kept for each logical device, so that selecting another one between the two halves
        // cannot mix their bases.
        BaseHigh_[*LogicalDevice_] = Value;
      }
      Meaning = Hex(Value);
      break;
    case Map::SuperIoDecode::BaseLow: {
      Meaning = Hex(Value);
      // With no device selected the map's end stands for "no high byte", so one test covers both
      // cases.
      const auto High = LogicalDevice_ ? BaseHigh_.find(*LogicalDevice_) : BaseHigh_.end();
      // The whole address is given only when the low byte is written after a high byte for the
      // same device: 0x03, then 0xF8, reads as base 0x03F8.
      if (Write && High != BaseHigh_.end()) {
        Meaning += ", base " + Hex(UINT32(High->second) * 256u + Value, 4);
      }
      break;
    }
    case Map::SuperIoDecode::Interrupt:
      Meaning = "IRQ " + std::to_string(Value);
      break;
  }
  return Prefix + Row->Name + ": " + Meaning;
}

std::string TraceAnnotator::CmosIndex(const Sim::PortAccess &Access) {
  if (Access.Dir == Sim::Direction::In) {
    return "CMOS index read (the register is write-only)";
  }
  // The index port also carries the NMI mask, which must not become part of the register number:
  // 0xEF selects 0x6F with NMI masked.
  const UINT8 Index = Byte(Access) & Map::CmosIndexMask;
  CmosIndex_ = Index;
  const std::string Name = CmosRegisterName(Index);
  return "CMOS: select register " + Hex(Index) + (Name.empty() ? "" : " (" + Name + ")") +
         ((Byte(Access) & Map::CmosNmiMask) != 0 ? ", NMI masked" : "");
}

std::string TraceAnnotator::CmosData(const Sim::PortAccess &Access) {
  const UINT8 Value = Byte(Access);
  const bool Write = Access.Dir == Sim::Direction::Out;
  if (!CmosIndex_) {
    return std::string("CMOS data ") + (Write ? "write" : "read") + " with no register selected";
  }
  const UINT8 Index = *CmosIndex_;
  const Map::CmosRegister *Row = CmosRow(Index);
  std::string Text = "CMOS " + Hex(Index) + " ";
  if (Row == nullptr) {
    return Text + (Write ? "written " : "reads ") + Hex(Value);
  }
  Text += CmosRegisterName(Index) + ": " + Hex(Value);
  switch (Row->Decode) {
    case Map::CmosDecode::SerialSettings:
      // Bits that match no row add nothing, and the line ends with the raw value.
      for (const Map::BaudSelection &Selection : Map::CmosBaudSelections) {
        if ((Value & Map::CmosBaudMask) == Selection.Bits) {
          Text += ", bits 2-1 select " + std::to_string(Selection.Baud) + " baud";
        }
      }
      break;
    case Map::CmosDecode::ErrorLevelByte: {
      // Only bytes read are gathered, so the level shown is made of what the program got from CMOS
      // and not of what it stored there. The row must span no more registers than ErrorLevelBytes_
      // has places.
      if (!Write) {
        ErrorLevelBytes_[Index - Row->First] = Value;
      }
      // The level is put together when the row's last byte is read, so reading the bytes upwards
      // gives it once, at the end.
      if (!Write && Index == Row->Last) {
        UINT32 Level = 0;
        bool Whole = true;
        for (size_t Each = 0; Each < ErrorLevelBytes_.size(); ++Each) {
          Whole = Whole && ErrorLevelBytes_[Each].has_value();
          // The lowest register holds the lowest byte: 0x42, 0x00, 0x00, 0x80 make 0x80000042.
          Level |= UINT32(ErrorLevelBytes_[Each].value_or(0)) << (8 * Each);
        }
        // If a byte was never read, the level is left out rather than shown with a zero in its
        // place.
        if (Whole) {
          Text += ", error level " + Hex(Level, 8);
        }
      }
      break;
    }
  }
  return Text;
}

}  // namespace BoardSim
