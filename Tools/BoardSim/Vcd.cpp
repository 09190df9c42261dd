// SPDX-License-Identifier: MIT
#include "Vcd.h"

#include "RegisterMap.h"

#include <algorithm>
#include <string_view>

namespace BoardSim {

namespace {

constexpr const char *TimeScale = "1 ns";  // SimClock counts nanoseconds
constexpr unsigned FifoLevelBits = 5;      // 0 to 16 bytes waiting

// The signals and their changes in time order. A value wider than a bit is a bus of one-bit
// wires, "DIAG_CB0 [7]" down to "DIAG_CB0 [0]": the decoders and viewers of the Debian release
// we test with read no vector values, and every viewer can group the bits again.
class Dump {
 public:
  // A wire, or a bus of Width wires, with its value at time 0.
  size_t Wire(const std::string &Name, unsigned Width, UINT64 Initial) {
    Buses_.push_back({Name, Width, false, Initial, Initial, Wires_});
    Wires_ += Width;
    return Buses_.size() - 1;
  }
  size_t Event(const std::string &Name) {
    Buses_.push_back({Name, 1, true, 0, 0, Wires_});
    Wires_ += 1;
    return Buses_.size() - 1;
  }
  // The changes of one signal come in time order.
  void Set(size_t Which, UINT64 AtNs, UINT64 Level) {
    Bus &Each = Buses_[Which];
    for (unsigned Bit = Each.Width; Bit-- > 0;) {
      const UINT64 Now = (Level >> Bit) & 1;
      if (Each.IsEvent || Now != ((Each.Current >> Bit) & 1)) {
        Changes_.push_back({AtNs, Scalar(Each.FirstWire + Each.Width - 1 - Bit, Now)});
      }
    }
    Each.Current = Level;
  }
  void Trigger(size_t Which, UINT64 AtNs) { Set(Which, AtNs, 1); }

  UINT64 LastNs() const {
    UINT64 Last = 0;
    for (const Change &Each : Changes_) {
      Last = std::max(Last, Each.AtNs);
    }
    return Last;
  }

  std::string Text(UINT64 EndNs) {
    std::string Out = "$version jorv-boardsim $end\n$timescale " + std::string(TimeScale) + " $end\n";
    Out += "$scope module board $end\n";
    for (const Bus &Each : Buses_) {
      for (unsigned Bit = Each.Width; Bit-- > 0;) {
        const std::string Select = Each.Width == 1 ? "" : " [" + std::to_string(Bit) + "]";
        Out += std::string("$var ") + (Each.IsEvent ? "event" : "wire") + " 1 " +
               Id(Each.FirstWire + Each.Width - 1 - Bit) + " " + Each.Name + Select + " $end\n";
      }
    }
    Out += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (const Bus &Each : Buses_) {
      for (unsigned Bit = Each.Width; !Each.IsEvent && Bit-- > 0;) {
        Out += Scalar(Each.FirstWire + Each.Width - 1 - Bit, (Each.Initial >> Bit) & 1);
      }
    }
    Out += "$end\n";
    std::stable_sort(Changes_.begin(), Changes_.end(), [](const Change &A, const Change &B) { return A.AtNs < B.AtNs; });
    UINT64 Shown = 0;
    for (const Change &Each : Changes_) {
      if (Each.AtNs != Shown) {
        Out += "#" + std::to_string(Each.AtNs) + "\n";
        Shown = Each.AtNs;
      }
      Out += Each.Text;
    }
    if (EndNs > Shown) {
      Out += "#" + std::to_string(EndNs) + "\n";
    }
    return Out;
  }

 private:
  struct Bus {
    std::string Name;
    unsigned Width;
    bool IsEvent;
    UINT64 Initial;
    UINT64 Current;
    size_t FirstWire;  // the most significant bit's
  };
  struct Change {
    UINT64 AtNs;
    std::string Text;
  };

  // Printable ASCII, '$' left out so that no code reads like a keyword.
  static std::string Id(size_t Wire) {
    static constexpr std::string_view Codes =
        "!\"#%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    std::string Code;
    do {
      Code.push_back(Codes[Wire % Codes.size()]);
      Wire /= Codes.size();
    } while (Wire != 0);
    return Code;
  }
  static std::string Scalar(size_t Wire, UINT64 Level) { return (Level != 0 ? "1" : "0") + Id(Wire) + "\n"; }

  std::vector<Bus> Buses_;
  size_t Wires_ = 0;
  std::vector<Change> Changes_;
};

void AddLine(Dump &Signals, const std::string &Name, const LineResult &Line) {
  const size_t Tx = Signals.Wire(Name + "_TX", 1, 1);
  const size_t Fifo = Signals.Wire(Name + "_FIFO", FifoLevelBits, 0);
  const size_t Thre = Signals.Wire(Name + "_THRE", 1, 1);
  const size_t Temt = Signals.Wire(Name + "_TEMT", 1, 1);
  for (const Sim::Uart16550::LineLevel &Each : Line.Levels) {
    Signals.Set(Tx, Each.AtNs, Each.High ? 1 : 0);
  }
  Sim::Uart16550::TransmitterState Before{0, 0, true, true};
  for (const Sim::Uart16550::TransmitterState &Each : Line.Transmitter) {
    if (Each.Waiting != Before.Waiting) {
      Signals.Set(Fifo, Each.AtNs, Each.Waiting);
    }
    if (Each.Thre != Before.Thre) {
      Signals.Set(Thre, Each.AtNs, Each.Thre ? 1 : 0);
    }
    if (Each.Temt != Before.Temt) {
      Signals.Set(Temt, Each.AtNs, Each.Temt ? 1 : 0);
    }
    Before = Each;
  }
}

const RegisterMap::PortRange &PortOf(RegisterMap::Device Kind) {
  const auto Found = std::find_if(std::begin(RegisterMap::Ports), std::end(RegisterMap::Ports),
                                  [Kind](const RegisterMap::PortRange &Each) { return Each.Kind == Kind; });
  return *Found;
}

// The value written, and a strobe per write: a write of the value already there shows too.
void AddPortWrites(Dump &Signals, const std::string &Name, RegisterMap::Device Kind, const RunResult &Run) {
  const RegisterMap::PortRange &Port = PortOf(Kind);
  const size_t Value = Signals.Wire(Name, Port.Width, 0);
  const size_t Strobe = Signals.Event(Name + "_WR");
  for (const AnnotatedAccess &Each : Run.Accesses) {
    if (Each.Access.Dir == Sim::Direction::Out && Each.Access.Port == Port.First) {
      Signals.Set(Value, Each.Access.AtNs, Each.Access.Value);
      Signals.Trigger(Strobe, Each.Access.AtNs);
    }
  }
}

}  // namespace

std::string ValueChangeDump(const RunResult &Run) {
  Dump Signals;
  AddLine(Signals, "COM1", Run.Com1Line);
  AddLine(Signals, "COM2", Run.Com2Line);
  AddPortWrites(Signals, "DIAG_CB0", RegisterMap::Device::DiagnosticCode, Run);
  AddPortWrites(Signals, "LOOP_E8", RegisterMap::Device::LoopMarker, Run);
  const size_t Breakpoint = Signals.Event("BREAKPOINT");
  for (const UINT64 AtNs : Run.BreakpointNs) {
    Signals.Trigger(Breakpoint, AtNs);
  }
  // The lines may still be sending when the driver is done: the dump runs on to their end.
  return Signals.Text(std::max(Run.SimulatedNs, Signals.LastNs()));
}

}  // namespace BoardSim
