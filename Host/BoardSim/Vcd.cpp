// SPDX-License-Identifier: MIT
#include "Vcd.h"

#include "RegisterMap.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

namespace BoardSim {

namespace {

constexpr const char *TimeScale = "1 ns";  // SimClock counts nanoseconds
constexpr unsigned FifoLevelBits = 5;      // 0 to 16 bytes waiting

// The signals, then their changes as they come in time order. A value wider than a bit is a bus
// of one-bit wires, "DIAG_CB0 [7]" down to "DIAG_CB0 [0]": the decoders and viewers of the
// Debian release we test with read no vector values, and every viewer can group the bits again.
class Dump {
 public:
  explicit Dump(size_t Limit) : Limit_(Limit) {}

  // A wire, or a bus of Width wires, with its value at time 0. All are declared before the
  // first change.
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

  void Begin() {
    Out_ = "$version jorv-boardsim $end\n$timescale " + std::string(TimeScale) + " $end\n";
    Out_ += "$scope module board $end\n";
    for (const Bus &Each : Buses_) {
      for (unsigned Bit = Each.Width; Bit-- > 0;) {
        const std::string Select = Each.Width == 1 ? "" : " [" + std::to_string(Bit) + "]";
        Out_ += std::string("$var ") + (Each.IsEvent ? "event" : "wire") + " 1 " +
                Id(Each.FirstWire + Each.Width - 1 - Bit) + " " + Each.Name + Select + " $end\n";
      }
    }
    Out_ += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (const Bus &Each : Buses_) {
      for (unsigned Bit = Each.Width; !Each.IsEvent && Bit-- > 0;) {
        Out_ += Scalar(Each.FirstWire + Each.Width - 1 - Bit, (Each.Initial >> Bit) & 1);
      }
    }
    Out_ += "$end\n";
    Whole_ = Out_.size() <= Limit_;
    if (!Whole_) {
      Out_.clear();
    }
  }

  // A change of one signal, no earlier than the one before.
  void Set(size_t Which, UINT64 AtNs, UINT64 Level) {
    Bus &Each = Buses_[Which];
    for (unsigned Bit = Each.Width; Whole_ && Bit-- > 0;) {
      const UINT64 Now = (Level >> Bit) & 1;
      if (Each.IsEvent || Now != ((Each.Current >> Bit) & 1)) {
        Append(AtNs, Scalar(Each.FirstWire + Each.Width - 1 - Bit, Now));
      }
    }
    Each.Current = Level;
  }
  void Trigger(size_t Which, UINT64 AtNs) { Set(Which, AtNs, 1); }

  bool Whole() const { return Whole_; }

  // The dump runs on to EndNs, or to its last change if that is later.
  Waveform Finish(UINT64 EndNs) {
    if (Whole_ && EndNs > Shown_) {
      const std::string End = "#" + std::to_string(EndNs) + "\n";
      Whole_ = Out_.size() + End.size() <= Limit_;
      if (Whole_) {
        Out_ += End;
      }
    }
    return {std::move(Out_), Whole_, Shown_};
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

  // A change, after its time when that moves on; nothing once the dump would pass the limit.
  void Append(UINT64 AtNs, const std::string &Text) {
    const std::string Time = AtNs != Shown_ ? "#" + std::to_string(AtNs) + "\n" : "";
    if (Out_.size() + Time.size() + Text.size() > Limit_) {
      Whole_ = false;
      return;
    }
    Out_ += Time;
    Out_ += Text;
    Shown_ = AtNs;
  }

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

  size_t Limit_;
  std::vector<Bus> Buses_;
  size_t Wires_ = 0;
  std::string Out_;
  UINT64 Shown_ = 0;
  bool Whole_ = true;
};

// One record of the run after another, each in time order: the dump takes the earliest next
// record of all, and at equal times the sources in the order they were declared.
struct Source {
  size_t Count;
  std::function<UINT64(size_t)> TimeOf;
  std::function<void(size_t)> Emit;
  size_t Next = 0;
};

void AddLine(Dump &Signals, std::vector<Source> &Sources, const std::string &Name, const LineResult &Line) {
  const size_t Tx = Signals.Wire(Name + "_TX", 1, 1);
  const size_t Fifo = Signals.Wire(Name + "_FIFO", FifoLevelBits, 0);
  const size_t Thre = Signals.Wire(Name + "_THRE", 1, 1);
  const size_t Temt = Signals.Wire(Name + "_TEMT", 1, 1);
  Sources.push_back({Line.Levels.size(), [&Line](size_t At) { return Line.Levels[At].AtNs; },
                     [&Line, &Signals, Tx](size_t At) {
                       Signals.Set(Tx, Line.Levels[At].AtNs, Line.Levels[At].High ? 1 : 0);
                     }});
  auto Before = std::make_shared<Sim::Uart16550::TransmitterState>(Sim::Uart16550::TransmitterState{0, 0, true, true});
  Sources.push_back({Line.Transmitter.size(), [&Line](size_t At) { return Line.Transmitter[At].AtNs; },
                     [&Line, &Signals, Fifo, Thre, Temt, Before](size_t At) {
                       const Sim::Uart16550::TransmitterState &Each = Line.Transmitter[At];
                       if (Each.Waiting != Before->Waiting) {
                         Signals.Set(Fifo, Each.AtNs, Each.Waiting);
                       }
                       if (Each.Thre != Before->Thre) {
                         Signals.Set(Thre, Each.AtNs, Each.Thre ? 1 : 0);
                       }
                       if (Each.Temt != Before->Temt) {
                         Signals.Set(Temt, Each.AtNs, Each.Temt ? 1 : 0);
                       }
                       *Before = Each;
                     }});
}

const RegisterMap::PortRange &PortOf(RegisterMap::Device Kind) {
  const auto Found = std::find_if(std::begin(RegisterMap::Ports), std::end(RegisterMap::Ports),
                                  [Kind](const RegisterMap::PortRange &Each) { return Each.Kind == Kind; });
  return *Found;
}

// The value written, and a strobe per write: a write of the value already there shows too.
void AddPortWrites(Dump &Signals, std::vector<Source> &Sources, const std::string &Name, RegisterMap::Device Kind,
                   const RunResult &Run) {
  const RegisterMap::PortRange &Port = PortOf(Kind);
  const size_t Value = Signals.Wire(Name, Port.Width, 0);
  const size_t Strobe = Signals.Event(Name + "_WR");
  const UINT16 First = Port.First;
  Sources.push_back({Run.Accesses.size(), [&Run](size_t At) { return Run.Accesses[At].Access.AtNs; },
                     [&Run, &Signals, Value, Strobe, First](size_t At) {
                       const Sim::PortAccess &Each = Run.Accesses[At].Access;
                       if (Each.Dir == Sim::Direction::Out && Each.Port == First) {
                         Signals.Set(Value, Each.AtNs, Each.Value);
                         Signals.Trigger(Strobe, Each.AtNs);
                       }
                     }});
}

}  // namespace

Waveform ValueChangeDump(const RunResult &Run, size_t Limit) {
  Dump Signals(Limit);
  std::vector<Source> Sources;
  AddLine(Signals, Sources, "COM1", Run.Com1Line);
  AddLine(Signals, Sources, "COM2", Run.Com2Line);
  AddPortWrites(Signals, Sources, "DIAG_CB0", RegisterMap::Device::DiagnosticCode, Run);
  AddPortWrites(Signals, Sources, "LOOP_E8", RegisterMap::Device::LoopMarker, Run);
  const size_t Breakpoint = Signals.Event("BREAKPOINT");
  Sources.push_back({Run.BreakpointNs.size(), [&Run](size_t At) { return Run.BreakpointNs[At]; },
                     [&Run, &Signals, Breakpoint](size_t At) { Signals.Trigger(Breakpoint, Run.BreakpointNs[At]); }});
  Signals.Begin();
  while (Signals.Whole()) {
    Source *Earliest = nullptr;
    for (Source &Each : Sources) {
      if (Each.Next < Each.Count && (Earliest == nullptr || Each.TimeOf(Each.Next) < Earliest->TimeOf(Earliest->Next))) {
        Earliest = &Each;
      }
    }
    if (Earliest == nullptr) {
      break;
    }
    Earliest->Emit(Earliest->Next++);
  }
  // The lines may still be sending when the driver is done: the dump runs on to their end.
  return Signals.Finish(Run.SimulatedNs);
}

}  // namespace BoardSim
