// SPDX-License-Identifier: MIT
#include "Verdict.h"

#include "PortContract.h"
#include "Text.h"
#include "TraceAnnotator.h"

#include <algorithm>
#include <map>

namespace BoardSim {

namespace {

// The text an assertion line is recognised by. Both the search through the port writes and the
// test of what came out on a line rest on it.
constexpr const char *AssertPrefix = "ASSERT [";

// The first assertion line in Bytes, without its line end; empty when there is none.
std::string AssertionLine(const std::string &Bytes) {
  // The prefix may stand anywhere in the bytes, so whatever went to the port ahead of it does not
  // matter. Only the first match is used; a second assertion in the same bytes goes unreported.
  const size_t Start = Bytes.find(AssertPrefix);
  if (Start == std::string::npos) {
    return "";
  }
  const size_t End = Bytes.find_first_of("\r\n", Start);
  // Without a CR or LF after the prefix, the rest of the bytes is the line, so an assertion cut
  // off before its line end is still found.
  return Bytes.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
}

// The assertion line the driver wrote in a phase, to any port (also where nothing decodes it):
// each port's bytes in order, the first port that carries one.
std::string AssertionWritten(const RunResult &Run, size_t Phase) {
  // Collecting per port keeps a line whole when the driver alternates between ports byte by byte.
  // The map is ordered by port number, so when two ports carry an assertion the lower number wins,
  // not the earlier write: 0x2F8 comes before 0x3F8.
  std::map<UINT16, std::string> Written;
  for (const AnnotatedAccess &Line : Run.Accesses) {
    // Wider writes are left out, since one character is taken from each access.
    if (Line.Phase == Phase && Line.Access.Dir == Sim::Direction::Out && Line.Access.Width == 8) {
      Written[Line.Access.Port] += static_cast<char>(Line.Access.Value);
    }
  }
  for (const auto &[Port, Bytes] : Written) {
    if (std::string Found = AssertionLine(Bytes); !Found.empty()) {
      return Found;
    }
  }
  return "";
}

// The assertion's diagnostic code went to its port in the phase.
bool AssertionCoded(const RunResult &Run, size_t Phase) {
  // Unlike the search for the text, this sets no condition on the access width: the port and the
  // value decide.
  return std::any_of(Run.Accesses.begin(), Run.Accesses.end(), [Phase](const AnnotatedAccess &Line) {
    return Line.Phase == Phase && Line.Access.Dir == Sim::Direction::Out && Line.Access.Port == Contract::PostCodePort &&
           Line.Access.Value == Contract::AssertPostCode;
  });
}

// Phase indexes Run.Phases, so for any phase but 0 it must be below the size of that list. Phase 0
// has a fixed title and does not touch the list.
std::string PhaseTitle(const RunResult &Run, size_t Phase) {
  return Phase == 0 ? std::string("the driver's start") : Run.Phases[Phase].Name;
}

std::string PortName(const char *Name, const UartState &State) { return std::string(Name) + " (" + Hex(State.Base, 3) + ")"; }

// What keeps a line from carrying the driver's text; empty when nothing does.
std::string LineFault(const std::string &Written, const LineResult &Line, const UartState &After) {
  // The tests run from the broadest cause to the narrowest and the first that applies is reported,
  // so their order decides the wording. An absent port would otherwise be described by its side
  // effects, such as accesses that went nowhere.
  if (Line.Absent) {
    return "is absent: nothing decodes the port";
  }
  const std::string Undecoded = std::to_string(Line.Undecoded) + " of the driver's " + std::to_string(Line.Accesses) +
                                " accesses went nowhere: ";
  // A reason together with no bytes at all means the line was silent throughout. The count is left
  // out when it is 0, and the reason then stands alone.
  if (!Line.WhyUndecoded.empty() && Line.Bytes.empty()) {
    return "is silent: " + (Line.Undecoded != 0 ? Undecoded : std::string()) + Line.WhyUndecoded;
  }
  if (Line.Stuck) {
    return "never sends: its transmitter is stuck";
  }
  // Losses are set against what the driver wrote: 3 lost of 40 written reads "lost 3 of the 40
  // bytes the driver wrote". A divisor still 0 after the run is added as the cause.
  if (Line.Lost.Total() != 0) {
    return "lost " + std::to_string(Line.Lost.Total()) + " of the " + std::to_string(Written.size()) +
           " bytes the driver wrote" + (After.Divisor == 0 ? ": divisor 0, the UART has no baud clock (never programmed)" : "");
  }
  // Reached when no byte was lost, for instance because the driver wrote none. The line still
  // counts as failed, as without a baud clock it could not have sent.
  if (After.Divisor == 0) {
    return "is silent: divisor 0, the UART has no baud clock (never programmed)";
  }
  // A line that got some bytes out comes this far even with a reason recorded, because the earlier
  // test on that reason also asks for an empty output.
  if (Line.Undecoded != 0) {
    return "answered only part of the time: " + Undecoded + Line.WhyUndecoded;
  }
  return "";
}

// The separator goes in once there is text before it, so "a" and "b" with "; " give "a; b", and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string> &Parts, const std::string &Separator) {
  std::string Text;
  for (const std::string &Part : Parts) {
    Text += (Text.empty() ? "" : Separator) + Part;
  }
  return Text;
}

// Run.Halt must hold a value, as it is dereferenced unchecked; VerdictOf calls this inside its own
// test for that.
std::string StoppedLine(const RunResult &Run) {
  const HaltRecord &Halt = *Run.Halt;
  // This is what the driver wrote to a port. Whether it also left the board is decided separately
  // below, by looking for the same text in the bytes that came out on COM1 and COM2.
  const std::string Line = AssertionWritten(Run, Halt.Phase);
  std::vector<std::string> Carried;
  if (!Line.empty() && Run.Com1Line.Bytes.find(Line) != std::string::npos) {
    Carried.push_back(PortName("COM1", Run.Com1Before));
  }
  if (!Line.empty() && Run.Com2Line.Bytes.find(Line) != std::string::npos) {
    Carried.push_back(PortName("COM2", Run.Com2Before));
  }
  std::string Text = "the driver started and stopped at an assertion: ";
  // An assertion without text is reported by its code alone.
  if (!Line.empty()) {
    Text += "\"" + Visible(Line) + "\" on " + (Carried.empty() ? std::string("neither line (both silent)") : Joined(Carried, " and ")) + "; ";
  }
  Text += Hex(Contract::AssertPostCode) + " on port " + Hex(Contract::PostCodePort, 3) + " in " +
          (Halt.Phase == 0 ? std::string("the start") : Run.Phases[Halt.Phase].Name) + " (the board " +
          (Halt.InDeadLoop ? "spins in the diagnostic loop" : "halts at the breakpoint") + " there, with no debugger";
  if (!Halt.NeverRan.empty()) {
    // At most three names are listed and the rest counted: with five phases that never ran, the
    // first three are followed by " and 2 more". The std::min keeps the end iterator inside the
    // list when it holds fewer than three.
    constexpr size_t Shown = 3;
    std::vector<std::string> First(Halt.NeverRan.begin(),
                                   Halt.NeverRan.begin() + static_cast<long>(std::min(Shown, Halt.NeverRan.size())));
    Text += "; never ran: " + Joined(First, ", ") +
            (Halt.NeverRan.size() > Shown ? " and " + std::to_string(Halt.NeverRan.size() - Shown) + " more" : "");
  }
  // Closes the parenthesis opened before "the board", which also encloses the phases that never
  // ran.
  return Text + ")";
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out an outcome
// added without a name here. The empty string after it covers a value outside the enumerators.
const char *OutcomeName(Verdict::Outcome What) {
  switch (What) {
    case Verdict::Outcome::Boots:
      return "boots";
    case Verdict::Outcome::LineSilent:
      return "line-silent";
    case Verdict::Outcome::AssertionReported:
      return "assertion-reported";
    case Verdict::Outcome::StartFailed:
      return "start-failed";
    case Verdict::Outcome::StoppedAtAssertion:
      return "stopped-at-assertion";
  }
  return "";
}

Verdict VerdictOf(const RunResult &Run) {
  Verdict Result;
  // The phase that halted did run and is judged too: a halt in phase 2 gives Ran = 3, covering
  // phases 0 to 2. Later phases get no finding, since their silence would otherwise count as a
  // pass.
  const size_t Ran = Run.Halt ? Run.Halt->Phase + 1 : Run.Phases.size();
  std::vector<std::string> AssertionsFailed;
  for (size_t Phase = 0; Phase < Ran && Phase < Run.Phases.size(); ++Phase) {
    const std::string Name = PhaseTitle(Run, Phase) + " printed no assertion line";
    const std::string Line = AssertionWritten(Run, Phase);
    const bool Coded = AssertionCoded(Run, Phase);
    // The finding passes when there is neither a line nor a code. With both, the printed line is
    // quoted, as it says more than the code.
    Result.Findings.push_back(
        {Line.empty() && !Coded,
         !Line.empty() ? Name + " (it printed \"" + Visible(Line) + "\")"
         : Coded       ? Name + " (it raised one: " + Hex(Contract::AssertPostCode) + " on port " +
                           Hex(Contract::PostCodePort, 3) + ", and the console wrote its line to no port)"
                       : Name});
    if (!Result.Findings.back().Ok) {
      AssertionsFailed.push_back(Result.Findings.back().Text);
    }
  }
  std::vector<std::string> LinesFailed;
  // The tuples hold pointers, so the run's states and texts are not copied. The base in the title
  // comes from the state before the run, the divisor that LineFault checks from the state after
  // it.
  for (const auto &[Name, Before, After, Written, Line] :
       {std::tuple{"COM1", &Run.Com1Before, &Run.Com1After, &Run.Com1, &Run.Com1Line},
        std::tuple{"COM2", &Run.Com2Before, &Run.Com2After, &Run.Com2, &Run.Com2Line}}) {
    const std::string Fault = LineFault(*Written, *Line, *After);
    const std::string Port = PortName(Name, *Before);
    Result.Findings.push_back({Fault.empty(), Port + (Fault.empty() ? " carries the driver's text" : " " + Fault)});
    if (!Fault.empty()) {
      LinesFailed.push_back(Result.Findings.back().Text);
    }
  }
  size_t Failed = 0;
  for (const Finding &Each : Result.Findings) {
    Failed += Each.Ok ? 0 : 1;
  }

  // The most decisive outcome wins: a halt, then a failed start, then an assertion, then a silent
  // line. The findings keep the others, so a halted run still lists its line faults.
  if (Run.Halt) {
    Result.What = Verdict::Outcome::StoppedAtAssertion;
    Result.ExitStatus = ExitStoppedAtAssertion;
    Result.Line = StoppedLine(Run);
  } else if (EFI_ERROR(Run.StartStatus)) {
    Result.What = Verdict::Outcome::StartFailed;
    Result.ExitStatus = ExitFindingsFailed;
    Result.Line = Run.StartFailure;
  } else if (!AssertionsFailed.empty()) {
    Result.What = Verdict::Outcome::AssertionReported;
    Result.ExitStatus = ExitFindingsFailed;
    // The count covers line findings too: three phases and two lines with one failure of each kind
    // read "2 of 5 findings failed". Phase findings are added before line findings, so the first
    // failed assertion is also the first failure overall.
    Result.Line = "the driver ran and " + std::to_string(Failed) + " of " + std::to_string(Result.Findings.size()) +
                  " findings failed; the first: " + AssertionsFailed.front();
  } else if (!LinesFailed.empty()) {
    Result.What = Verdict::Outcome::LineSilent;
    Result.ExitStatus = ExitFindingsFailed;
    Result.Line = std::string("the board boots with ") + (LinesFailed.size() == 1 ? "a line" : "both lines") +
                  " silent: " + Joined(LinesFailed, "; ");
  } else {
    // What and ExitStatus are not set here and keep the values a new Verdict starts with.
    Result.Line = "the board boots with the driver's text on both lines" +
                  std::string(Run.Com1.empty() && Run.Com2.empty()
                                  ? " (it wrote none in this run; both UARTs answered it and run at their rate)"
                                  : "");
  }
  return Result;
}

// Turns the setup into sentences, each saying whether a value was given by the board settings or
// is a default. It reads the setup alone, so it needs no run.
std::vector<std::string> Assumptions(const Board &Setup) {
  const Sim::Placement &Where = Setup.Where;
  const auto Said = [](bool Given, const std::string &Default = "the default") {
    return Given ? std::string(", as the board settings say") : " (" + Default + ")";
  };
  std::vector<std::string> List;
  if (!Setup.SuperIoPresent) {
    List.push_back("no Super I/O: its ports read 0xFF, as the board settings say");
  } else {
    // Moved is found by comparing ports, so settings that name the default ports explicitly are
    // still described as the default.
    const bool Moved = Where.SuperIoIndex != Sim::SuperIo::DefaultIndexPort ||
                       Where.SuperIoData != Sim::SuperIo::DefaultDataPort;
    List.push_back("Super I/O at " + Hex(Where.SuperIoIndex, 2) + "/" + Hex(Where.SuperIoData, 2) + Said(Moved));
    if (Where.SuperIoEntryKey.empty()) {
      List.push_back("Super I/O configuration: no entry key, always open (the default)");
    } else {
      // Each byte brings its own leading space, so Key can follow "entry key" directly.
      std::string Key;
      for (const UINT8 Byte : Where.SuperIoEntryKey) {
        Key += " " + Hex(Byte);
      }
      List.push_back("Super I/O configuration: entered by the entry key" + Key + ", as the board settings say; left by the exit key " +
                     Hex(Where.SuperIoExitKey) + Said(Setup.ExitKeyGiven) + "; configuration writes outside it are ignored");
    }
    for (const auto &[Name, Device, Activate, Base] :
         {std::tuple{"COM1", Contract::SioCom1Device, Setup.Com1Activate, Where.Com1SioBase},
          std::tuple{"COM2", Contract::SioCom2Device, Setup.Com2Activate, Where.Com2SioBase}}) {
      const std::string Title = "device " + std::to_string(Device) + " (" + Name + ")";
      List.push_back(Title + " at hand-off: activate " + Hex(Activate.value_or(0)) + Said(Activate.has_value(), "the default: off") +
                     "; base " + Hex(HandoffSioBase(Base), 4) +
                     Said(Base.has_value(), "the default: a reset base that decodes nothing"));
    }
  }
  for (const auto &[Name, Base, ByChipset, Uart] : {std::tuple{"COM1", Where.Com1Base, Where.Com1ByChipset, &Setup.Com1},
                                                    std::tuple{"COM2", Where.Com2Base, Where.Com2ByChipset, &Setup.Com2}}) {
    const std::string Title = std::string(Name) + " at " + Hex(Base, 3);
    // Name is a character pointer; comparing through std::string compares the text rather than the
    // addresses.
    const std::string Device = Name == std::string("COM1") ? "device 3" : "device 2";
    if (Uart->Absent) {
      List.push_back(Title + ": absent, nothing decodes it, as the board settings say");
      // An absent UART has no register state to describe, so its hand-off entry is skipped.
      continue;
    }
    List.push_back(Title + ": " +
                   (ByChipset ? std::string("decoded by the chipset, as the board settings say")
                    : Setup.SuperIoPresent ? "decoded through the Super I/O's " + Device + " (the default)"
                                           : std::string("nothing decodes it: no Super I/O and no chipset decode")));
    // For IER and MCR it counts that a value was given, not what it is: an IER given as 0 makes
    // the UART programmed. The divisor is not part of the test; given alone, it leaves the text at
    // "in its reset state", and the ending then credits the board settings.
    const bool Programmed = Uart->Programmed || Uart->Lcr || Uart->FifoEnabled || Uart->Ier || Uart->Mcr;
    const UINT8 Lcr = HandoffLcr(*Uart);
    const std::string State = "LCR " + Hex(Lcr) + " (" + DecodeLcr(Lcr) + "), " + DivisorText(HandoffDivisor(*Uart)) +
                              ", FIFOs " + (HandoffFifo(*Uart) ? "on" : "off") + ", IER " + Hex(Uart->Ier.value_or(0)) +
                              ", MCR " + Hex(Uart->Mcr.value_or(0));
    List.push_back(std::string(Name) + " at hand-off: " +
                   (Programmed ? "programmed by earlier firmware to " + State + ", as the board settings say"
                               : "in its reset state, " + State +
                                     Said(Uart->Divisor.has_value(), "the default: nothing programmed it")));
  }
  List.push_back(Setup.Debugger ? "a debugger: each breakpoint continues and the diagnostic loop is released, as the "
                                  "board settings say"
                                : "no debugger: a breakpoint or the diagnostic loop halts the board (the default)");
  return List;
}

}  // namespace BoardSim
