// SPDX-License-Identifier: MIT
#include "Report.h"

#include "Firmware/SimFirmware.h"
#include "InputFile.h"
#include "PortContract.h"
#include "Text.h"
#include "TraceAnnotator.h"
#include "Verdict.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace BoardSim {

namespace {

constexpr size_t TraceColumn = 19;  // the width of "out8 0x004E <- 0x07"

// The number is printed for every level; a level other than the four named ones gets no suffix.
// TPL_CALLBACK, 8 in UEFI, comes out as "8 (callback)", while 5 comes out as plain "5".
std::string TplText(EFI_TPL Tpl) {
  const char *Name = Tpl == TPL_APPLICATION ? " (application)"
                     : Tpl == TPL_CALLBACK  ? " (callback)"
                     : Tpl == TPL_NOTIFY    ? " (notify)"
                     : Tpl == TPL_HIGH_LEVEL ? " (high level)"
                                             : "";
  return std::to_string(Tpl) + Name;
}

// The serial bytes made visible, one line per line feed.
std::string SerialBlock(const std::string &Bytes) {
  // End is set one past the line feed, so the feed stays in its own slice and goes through Visible
  // with the rest of the line. "AB\nC" gives slices 0 to 3 and 3 to 4. A last line without a feed
  // runs to the end of Bytes, and empty input gives an empty block with no lines.
  std::string Text;
  size_t Start = 0;
  while (Start < Bytes.size()) {
    size_t End = Bytes.find('\n', Start);
    End = End == std::string::npos ? Bytes.size() : End + 1;
    Text += "    " + Visible(std::string_view(Bytes).substr(Start, End - Start)) + "\n";
    Start = End;
  }
  return Text;
}

// State supplies the register values and Setup the transmitter's imposed behaviour, so the same
// function serves the UART before and after the run. An absent UART returns early, because
// register values mean nothing where no part answers.
std::string UartText(const UartState &State, const UartSetup &Setup) {
  if (Setup.Absent) {
    // substr(2) drops the "0x" that Hex puts in front, since the literal text already has it. The
    // range covers the UART's eight registers: a base of 0x3F8 reads as 0x03F8 to 0x03FF.
    return "absent: nothing decodes 0x" + Hex(State.Base, 4).substr(2) + " to 0x" + Hex(State.Base + 7u, 4).substr(2) +
           ", reads give 0xFF";
  }
  const unsigned BusyPolls = Setup.BusyPolls;
  std::string Text = "LCR " + Hex(State.Lcr) + " (" + DecodeLcr(State.Lcr) + "), " + DivisorText(State.Divisor) +
                     ", FIFOs " + (State.FifoEnabled ? "on" : "off") + ", IER " + Hex(State.Ier) + ", MCR " +
                     Hex(State.Mcr);
  if (BusyPolls != 0) {
    Text += ", transmitter busy for " + std::to_string(BusyPolls) + " LSR reads";
  }
  // StuckLsr is optional, so a stuck value of 0x00 still counts as stuck; test for presence, not
  // for a nonzero value.
  if (Setup.StuckLsr) {
    Text += ", transmitter stuck: LSR reads " + Hex(*Setup.StuckLsr) + " for ever";
  }
  return Text;
}

// "833 ms", "1.04 ms", "86.8 us", "0.83 s"
std::string Duration(UINT64 Ns) {
  // Thirty-two bytes are enough for any UINT64: the largest, about 1.8e19 ns, prints as eleven
  // digits, a point, two decimals and " s", 16 characters in all.
  char Text[32];
  // The unit is picked from the whole nanosecond count, and each limit belongs to the larger unit:
  // 1,000,000,000 ns gives "1.00 s", 2,500,000 ns gives "2.5 ms" and 86,805 ns gives "86.8 us".
  if (Ns >= 1000000000) {
    std::snprintf(Text, sizeof(Text), "%.2f s", static_cast<double>(Ns) / 1e9);
  } else if (Ns >= 1000000) {
    std::snprintf(Text, sizeof(Text), "%.1f ms", static_cast<double>(Ns) / 1e6);
  } else {
    std::snprintf(Text, sizeof(Text), "%.1f us", static_cast<double>(Ns) / 1e3);
  }
  return Text;
}

// Why bytes written did not reach the line, largest cause first as the model counts them.
std::string LossText(const Sim::Uart16550::Losses &Lost) {
  const std::pair<unsigned, const char *> Causes[] = {
      {Lost.Overwritten, "overwritten in THR before they were sent (FIFOs off)"},
      {Lost.FullFifo, "written to a full transmit FIFO"},
      {Lost.FifoReset, "cleared from the FIFO by an FCR write"},
      {Lost.NeverSent, "held by a transmitter that never sent"},
  };
  // Causes with a zero count are skipped and the rest keep the table's order. Three bytes
  // overwritten and two never sent give two phrases joined by a comma; no losses give an empty
  // string.
  std::string Text;
  for (const auto &[Count, Cause] : Causes) {
    if (Count != 0) {
      Text += (Text.empty() ? "" : ", ") + std::to_string(Count) + " " + Cause;
    }
  }
  return Text;
}

// What a line carried, as the chip kept the bytes written to it.
std::string LineText(const std::string &Name, const std::string &Written, const LineResult &Line,
                     const UartState &After) {
  // The cases run from the least that can be said to the most: no UART at all, then a UART that
  // was never reached and sent nothing, then the full account. Each early return keeps the later
  // text from describing bytes or rates that have no meaning for that line.
  if (Line.Absent) {
    return "  " + Name + ": absent: nothing decodes the port, nothing was sent\n";
  }
  // Built before the branches because two of them use it: the silent line, and the "not decoded"
  // note for a line that lost some accesses but still sent bytes.
  const std::string Undecoded = std::to_string(Line.Undecoded) + " of the driver's " + std::to_string(Line.Accesses) +
                                " accesses to " + Hex(After.Base, 3) + ".." + Hex(After.Base + 7u, 3);
  if (Line.Undecoded != 0 && Line.Bytes.empty()) {
    return "  " + Name + ": silent, nothing on the wire: " + Undecoded + " went nowhere: " + Line.WhyUndecoded + "\n";
  }
  std::string Text = "  " + Name + ": ";
  // Written is what the driver wrote and Line.Bytes is what was sent, so the two sizes are set
  // against each other only when the chip lost bytes. With 20 written and 16 sent after a loss,
  // the text is "16 of 20 bytes".
  if (Written.empty()) {
    Text += "no bytes";
  } else if (Line.Lost.Total() == 0) {
    Text += "all " + std::to_string(Line.Bytes.size()) + " bytes";
  } else {
    Text += std::to_string(Line.Bytes.size()) + " of " + std::to_string(Written.size()) + " bytes";
  }
  Text += ", " + (Line.Bytes.empty() ? std::string("nothing") : Duration(Line.LineNs)) + " on the wire (now " +
          DivisorText(After.Divisor) + ")\n";
  // The sent bytes are shown only after a loss. Without one, the serial section that TextReport
  // prints earlier already shows the content, and a second copy would add nothing.
  if (Line.Lost.Total() != 0) {
    Text += "    lost " + std::to_string(Line.Lost.Total()) + ": " + LossText(Line.Lost) + "\n";
    Text += Line.Bytes.empty() ? "" : "    sent:\n" + SerialBlock(Line.Bytes);
  }
  // WhyUndecoded can carry text even when the count is zero. It is then printed as a note by
  // itself, without the "not decoded" count in front.
  if (Line.Undecoded != 0) {
    Text += "    not decoded: " + Undecoded + ": " + Line.WhyUndecoded + "\n";
  } else if (!Line.WhyUndecoded.empty()) {
    Text += "    " + Line.WhyUndecoded + "\n";
  }
  if (!Line.DecodedByHandoffBase.empty()) {
    Text += "    " + Line.DecodedByHandoffBase + "\n";
  }
  return Text;
}

// Commas go in from the right, so an insertion doesn't shift the positions still to be visited.
// For 1234567, At is 7 and then 4, giving "1234,567" and then "1,234,567". The test is At > 3, not
// >=, so that 123 or 123456 gets no leading comma.
std::string WithCommas(UINT64 Value) {
  std::string Digits = std::to_string(Value);
  for (size_t At = Digits.size(); At > 3; At -= 3) {
    Digits.insert(At - 3, ",");
  }
  return Digits;
}

// An empty list gives the word "none", so the report line doesn't end after its colon. Digits is
// passed on to Hex: diagnostic codes are shown with 2 digits and loop markers with 8.
std::string Values(const std::vector<UINT32> &List, int Digits) {
  if (List.empty()) {
    return "none";
  }
  std::string Text;
  for (const UINT32 Value : List) {
    Text += (Text.empty() ? "" : ", ") + Hex(Value, Digits);
  }
  return Text;
}

// Text must pass through one of these two overloads to be quoted and escaped; the JSON builders
// below paste whatever they are given as it stands.
std::string Json(const std::string &Text) { return "\"" + JsonEscape(Text) + "\""; }
std::string Json(const std::u16string &Text) { return "\"" + JsonEscape(std::u16string_view(Text)) + "\""; }
// Has its own name because a bool handed to Json would convert to UINT64 and print as 1 or 0
// instead of true or false.
std::string JsonBool(bool Value) { return Value ? "true" : "false"; }
std::string Json(UINT64 Value) { return std::to_string(Value); }

// Builds a JSON object or array one member at a time, with commas in the right places.
class JsonList {
 public:
  // Indent is the indentation of the line that holds the closing bracket; items are set two spaces
  // deeper. A list nested in another therefore takes its parent's indent plus two, as "", "  " and
  // "    " do in the reports below.
  JsonList(char Open, char Close, std::string Indent) : Close_(Close), Indent_(std::move(Indent)) { Text_ += Open; }
  // Name is quoted and escaped here, but Value must already be valid JSON, such as the result of
  // Json or of another list's Done. Repeated names are not detected.
  JsonList &Member(const std::string &Name, const std::string &Value) {
    return Item(Json(Name) + ": " + Value);
  }
  // The comma is written before an item rather than after it, so no trailing comma can appear,
  // which JSON forbids. With an empty indent, items 1 and 2 build "[", a newline, "  1,", a
  // newline and "  2".
  JsonList &Item(const std::string &Value) {
    Text_ += (Empty_ ? "\n" : ",\n") + Indent_ + "  " + Value;
    Empty_ = false;
    return *this;
  }
  // An empty list closes on the same line, as "{}" or "[]". The closing bracket is added to the
  // returned copy and not to Text_, so the list itself stays open.
  std::string Done() { return Text_ + (Empty_ ? "" : "\n" + Indent_) + Close_; }

 private:
  std::string Text_;
  char Close_;
  std::string Indent_;
  bool Empty_ = true;
};

// Register values are decimal numbers here, where UartText shows hexadecimal. The base address is
// left out; the board's "placement" member carries the configured bases.
std::string JsonUart(const UartState &State) {
  return "{\"lcr\": " + Json(UINT64(State.Lcr)) + ", \"divisor\": " + Json(UINT64(State.Divisor)) +
         ", \"fifo_enabled\": " + JsonBool(State.FifoEnabled) + ", \"ier\": " + Json(UINT64(State.Ier)) +
         ", \"mcr\": " + Json(UINT64(State.Mcr)) + "}";
}

// A missing stuck value becomes null rather than 0, because 0 is a value LSR could be stuck at.
std::string JsonTransmitter(const UartSetup &Setup) {
  return "{\"absent\": " + JsonBool(Setup.Absent) + ", \"stuck_lsr\": " +
         (Setup.StuckLsr ? Json(UINT64(*Setup.StuckLsr)) : std::string("null")) +
         ", \"busy_polls\": " + Json(UINT64(Setup.BusyPolls)) + "}";
}

// The loss counts are written even when they are zero, so a consumer finds the same members for
// every line. The driver's access total and the hand-off base note, which LineText prints, are not
// part of this object.
std::string JsonLine(const LineResult &Line) {
  return "{\"bytes\": " + Json(Line.Bytes) + ", \"line_ns\": " + Json(Line.LineNs) + ", \"lost\": {\"overwritten\": " +
         Json(UINT64(Line.Lost.Overwritten)) + ", \"full_fifo\": " + Json(UINT64(Line.Lost.FullFifo)) +
         ", \"fifo_reset\": " + Json(UINT64(Line.Lost.FifoReset)) + ", \"never_sent\": " +
         Json(UINT64(Line.Lost.NeverSent)) + "}, \"undecoded\": " + Json(UINT64(Line.Undecoded)) +
         ", \"why_undecoded\": " + (Line.WhyUndecoded.empty() ? std::string("null") : Json(Line.WhyUndecoded)) + "}";
}

// Written on one line instead of through JsonList, which would give each number its own line. An
// empty list gives "[]".
std::string JsonNumbers(const std::vector<UINT32> &List) {
  std::string Text = "[";
  for (size_t At = 0; At < List.size(); ++At) {
    Text += (At == 0 ? "" : ", ") + Json(UINT64(List[At]));
  }
  return Text + "]";
}

}  // namespace

// Pads the access text to TraceColumn so that the meanings line up. The max matters: resizing
// straight to 19 would cut off a longer access, such as one with a wider value, whereas now it
// just pushes its meaning to the right.
std::string TraceLine(const AnnotatedAccess &Line) {
  std::string Text = Sim::Describe(Line.Access);
  Text.resize(std::max(Text.size(), TraceColumn), ' ');
  return Text + "   " + Line.Meaning;
}

namespace {

// "COM1 (0x3E8)": a UART by its name and where the board decodes it.
std::string PortName(const char *Name, const UartState &State) { return std::string(Name) + " (" + Hex(State.Base, 3) + ")"; }

std::string SuperIoPorts(const Sim::Placement &Where) {
  return Hex(Where.SuperIoIndex, 2) + "/" + Hex(Where.SuperIoData, 2);
}

// Bytes written to ports nothing on the board decodes, by port: what a build that moved a UART
// sends where the board has none.
std::map<UINT16, size_t> UndecodedWrites(const RunResult &Run) {
  // An entry must be a write, be undecoded and carry exactly the NoDeviceMeaning text. An
  // undecoded write that was annotated with another meaning is therefore not counted here. Each
  // trace entry adds one, and the map returns the ports in ascending order.
  std::map<UINT16, size_t> Writes;
  for (const AnnotatedAccess &Line : Run.Accesses) {
    if (Line.Access.Dir == Sim::Direction::Out && !Line.Access.Decoded && Line.Meaning == NoDeviceMeaning) {
      ++Writes[Line.Access.Port];
    }
  }
  return Writes;
}

// Each phase's lines, in one pass: the entries are kept in phase order.
template <typename ENTRY, typename SHOW>
std::string ByPhase(const RunResult &Run, const std::vector<ENTRY> &Entries, SHOW Show) {
  // At moves forward through Entries once for all phases, which is why the order matters. Entries
  // of phases 0, 0 and 2 print two lines, then "(none)" for phase 1, then one line. An entry whose
  // phase is lower than the one before it would stop At for good, and it and all entries after it
  // would be missing from the report.
  std::string Text;
  size_t At = 0;
  for (size_t Phase = 0; Phase < Run.Phases.size(); ++Phase) {
    Text += "  -- " + Run.Phases[Phase].Name + " --\n";
    const size_t First = At;
    for (; At < Entries.size() && Entries[At].Phase == Phase; ++At) {
      Text += "  " + Show(Entries[At]) + "\n";
    }
    Text += At == First ? "  (none)\n" : "";
  }
  return Text;
}

// The Super I/O's configuration writes it ignored, and why.
std::string IgnoredConfiguration(const RunResult &Run, const Sim::Placement &Where) {
  // The two counters are independent, so the result can hold two lines, one or none. TextReport
  // relies on the empty string to leave out the whole Super I/O section.
  std::string Text;
  if (Run.SuperIo.IgnoredBeforeKey != 0) {
    std::string Key;
    for (const UINT8 Byte : Where.SuperIoEntryKey) {
      Key += " " + Hex(Byte);
    }
    // EverOpened separates two situations: the driver sent the key too late, after some writes had
    // been dropped, or no key was ever accepted and configuration mode never opened.
    Text += "  " + std::to_string(Run.SuperIo.IgnoredBeforeKey) + " configuration writes ignored: " +
            (Run.SuperIo.EverOpened ? "they came before the entry key" + Key + " was accepted at "
                                    : "the entry key" + Key + " was never accepted at ") +
            Hex(Where.SuperIoIndex, 2) + "\n";
  }
  if (Run.SuperIo.IgnoredAfterExit != 0) {
    Text += "  " + std::to_string(Run.SuperIo.IgnoredAfterExit) +
            " configuration writes ignored: they came after the exit key " + Hex(Where.SuperIoExitKey) +
            " closed configuration mode\n";
  }
  return Text;
}

// Returns an empty string for a run that didn't halt, so TextReport can append it without a test.
// The leading newline sets the section apart from the lines before it.
std::string HaltText(const RunResult &Run) {
  if (!Run.Halt) {
    return "";
  }
  const HaltRecord &Halt = *Run.Halt;
  std::string Text = "\nHalted: the board " +
                     std::string(Halt.InDeadLoop ? "spins in the diagnostic loop" : "stops at the breakpoint") + " in " +
                     (Halt.Phase == 0 ? std::string("the start") : Run.Phases[Halt.Phase].Name) + ", " + Duration(Halt.AtNs) +
                     " into the run, with no debugger to continue it; nothing after it reached the board\n";
  Text += "  never ran:" + std::string(Halt.NeverRan.empty() ? " nothing else" : "") + "\n";
  for (const std::string &Each : Halt.NeverRan) {
    Text += "    " + Each + "\n";
  }
  return Text;
}

// The report's head: the assumptions that decided the run, then the board as it was set up.
std::string BoardText(const Options &Given, const RunResult &Run, std::optional<size_t> TableMessages) {
  // Setup is what was asked for and Run holds what the board looked like before the driver ran.
  // The UART lines below combine them: registers from Run, absence, busy polls and stuck LSR from
  // Setup.
  const Board &Setup = Given.Setup;
  std::string Text = "Assumptions that decided the run\n";
  for (const std::string &Each : Assumptions(Setup)) {
    Text += "  " + Each + "\n";
  }
  Text += "\nBoard\n";
  Text += "  module      " + Printable(Run.ModulePath) + "\n";
  std::string Cmos;
  for (const auto &[Register, Value] : Setup.Cmos) {
    Cmos += (Cmos.empty() ? "" : ", ") + Hex(Register) + "=" + Hex(Value);
  }
  Text += "  CMOS        " + (Cmos.empty() ? "all bytes 0x00" : Cmos + ", the other bytes 0x00") + "\n";
  std::string Key;
  for (const UINT8 Byte : Setup.Where.SuperIoEntryKey) {
    Key += " " + Hex(Byte);
  }
  // An activate value that was not set is shown as 0. The bases go through HandoffSioBase, so they
  // are what the Super I/O's device registers are reported to hold, separate from the addresses on
  // the COM1 and COM2 lines.
  Text += "  Super I/O   " +
          (Setup.SuperIoPresent ? "at " + SuperIoPorts(Setup.Where) +
                                      (Key.empty() ? "" : ", entry key" + Key + ", exit key " + Hex(Setup.Where.SuperIoExitKey)) +
                                      ", device 3 (COM1) activate " + Hex(Setup.Com1Activate.value_or(0)) + " base " +
                                      Hex(HandoffSioBase(Setup.Where.Com1SioBase), 4) +
                                      ", device 2 (COM2) activate " + Hex(Setup.Com2Activate.value_or(0)) + " base " +
                                      Hex(HandoffSioBase(Setup.Where.Com2SioBase), 4)
                                : "none (" + SuperIoPorts(Setup.Where) + " read 0xFF)") +
          "\n";
  const auto Decoder = [](bool ByChipset) { return ByChipset ? std::string(", decoded by the chipset") : std::string(); };
  Text += "  COM1 " + Hex(Run.Com1Before.Base, 3) + "  " + UartText(Run.Com1Before, Setup.Com1) +
          Decoder(Setup.Where.Com1ByChipset) + "\n";
  Text += "  COM2 " + Hex(Run.Com2Before.Base, 3) + "  " + UartText(Run.Com2Before, Setup.Com2) +
          Decoder(Setup.Where.Com2ByChipset) + "\n";
  // The error level is looked at only when there is a HOB list, so a level given together with no
  // list is still reported as "none".
  Text += "  HOB list    " +
          (!Setup.HobList           ? std::string("none")
           : Setup.HobErrorLevel ? "with an error-level hand-off HOB holding " + Hex(*Setup.HobErrorLevel, 8)
                                 : std::string("without an error-level hand-off HOB")) +
          "\n";
  Text += "  TPL         " + TplText(Setup.Tpl) + "\n";
  // TableMessages having a value means a POST table was loaded. PostTablePath is then dereferenced
  // without a test, so the caller must set both or leave TableMessages empty.
  Text += "  POST table  " +
          (TableMessages ? Printable(*Given.PostTablePath) + ", " + std::to_string(*TableMessages) + " messages"
                         : std::string("none (no POST-message service)")) +
          "\n";
  for (const ServiceFailure &Failure : Setup.Failures) {
    Text += "  failing     " + Failure.Service + (Failure.Guid ? " naming " + Sim::FormatGuid(*Failure.Guid) : "") +
            " -> " + Sim::StatusText(Failure.Status) + "\n";
  }
  return Text;
}

// The report's end: the findings and the verdict with its exit status.
std::string VerdictText(const RunResult &Run) {
  // The JSON report calls the same VerdictOf on the same run, so findings, outcome and exit status
  // are decided in one place for both formats.
  const Verdict Judged = VerdictOf(Run);
  std::string Text = "\nFindings\n";
  for (const Finding &Each : Judged.Findings) {
    Text += std::string(Each.Ok ? "  ok      " : "  FAILED  ") + Each.Text + "\n";
  }
  return Text + "Verdict: " + Judged.Line + " (exit status " + std::to_string(Judged.ExitStatus) + ")\n";
}

}  // namespace

std::string TextReport(const Options &Given, const RunResult &Run, std::optional<size_t> TableMessages) {
  const Board &Setup = Given.Setup;
  std::string Text = BoardText(Given, Run, TableMessages);

  Text += "\nPort accesses (" + std::to_string(Run.AccessCount) + ")\n";
  // A run of identical reads is held as one trace entry with a Repeat count. A count of 12000 adds
  // "(12,000 reads in a row)"; a count of 1 adds nothing.
  Text += ByPhase(Run, Run.Accesses, [](const AnnotatedAccess &Line) {
    return TraceLine(Line) + (Line.Repeat > 1 ? "   (" + WithCommas(Line.Repeat) + " reads in a row)" : "");
  });

  Text += "\nSerial output, as the driver wrote it to THR\n";
  const std::string Com1 = PortName("COM1", Run.Com1Before);
  const std::string Com2 = PortName("COM2", Run.Com2Before);
  // Bytes written where nothing answered never reached the part; the lines below say why.
  const auto Unanswered = [](const LineResult &Line) {
    return Line.Undecoded == 0 ? std::string()
                               : " reached it; " + std::to_string(Line.Undecoded) + " of the driver's accesses went nowhere";
  };
  Text += "  " + Com1 + ": " + std::to_string(Run.Com1.size()) + " bytes" + Unanswered(Run.Com1Line) + "\n" +
          SerialBlock(Run.Com1);
  // When both ports carried the same bytes the block is printed once, under COM1. Two silent ports
  // also compare equal and read "the same 0 bytes".
  if (Run.Com2 == Run.Com1) {
    Text += "  " + Com2 + ": the same " + std::to_string(Run.Com2.size()) + " bytes" + Unanswered(Run.Com2Line) + "\n";
  } else {
    Text += "  " + Com2 + ": " + std::to_string(Run.Com2.size()) + " bytes, not the same as COM1" +
            Unanswered(Run.Com2Line) + "\n" + SerialBlock(Run.Com2);
  }
  if (const std::map<UINT16, size_t> Undecoded = UndecodedWrites(Run); !Undecoded.empty()) {
    Text += "  Writes to ports nothing on this board decodes (place the UARTs with com1/com2 base=, the Super I/O "
            "with sio-ports):\n";
    for (const auto &[Port, Count] : Undecoded) {
      Text += "    " + Hex(Port, 4) + ": " + std::to_string(Count) + (Count == 1 ? " write\n" : " writes\n");
    }
  }
  // The section above shows Run.Com1 and Run.Com2, the bytes as written; this one shows Com1Line
  // and Com2Line, what became of them in the chip. The "After" states are passed because the rate
  // that is printed is the one the driver left programmed.
  Text += "\nOn the lines (what the UARTs sent of it, at the programmed rate)\n";
  Text += LineText(Com1, Run.Com1, Run.Com1Line, Run.Com1After);
  Text += LineText(Com2, Run.Com2, Run.Com2Line, Run.Com2After);
  // The heading is added only when IgnoredConfiguration has something to say, so a run without
  // ignored writes has no empty Super I/O section.
  Text += IgnoredConfiguration(Run, Setup.Where).empty() ? "" : "\nThe Super I/O\n" + IgnoredConfiguration(Run, Setup.Where);
  Text += "Simulated time: " + Duration(Run.SimulatedNs) + " (1 us a port access; LSR polls " +
          (Setup.PolledLsr ? "polled)" : "elided: time runs on to the empty transmitter)") + "\n";

  Text += "\nDiagnostic codes (port " + Hex(Contract::PostCodePort, 3) + "): " + Values(Run.DiagnosticCodes, 2) + "\n";
  Text += "Loop markers (port " + Hex(Contract::LoopMarkerPort) + "): " + Values(Run.LoopMarkers, 8) + "\n";
  // A halt can come from a breakpoint or from the diagnostic loop. Only the first kind makes the
  // breakpoint the place where the board stopped; a halt in the loop means the breakpoints before
  // it were continued.
  Text += "Breakpoints: " + std::to_string(Run.Breakpoints) +
          (Run.Breakpoints == 0                      ? ""
           : Run.Halt && !Run.Halt->InDeadLoop ? ", where the board halts (no debugger)"
                                               : ", each continued as a debugger would") +
          "\n";
  // When the run halted in the loop, the pass count is left out, since the loop was not released
  // after some number of passes.
  if (Run.DeadLoopPasses != 0) {
    Text += Run.Halt && Run.Halt->InDeadLoop
                ? std::string("Diagnostic loop: entered, and never left (no debugger releases it)\n")
                : "Diagnostic loop passes: " + std::to_string(Run.DeadLoopPasses) + ", then released as a debugger would\n";
  }
  Text += HaltText(Run);

  Text += "\nService calls (" + std::to_string(Run.Calls.size()) + ")\n";
  Text += ByPhase(Run, Run.Calls, [](const CallRecord &Call) {
    return Call.Text + (Call.PostMessageService ? "   [POST-message service]" : "");
  });
  // The heading is printed only if there is such a call, unlike the sections above that state a
  // count of zero.
  if (!Run.UnexpectedCalls.empty()) {
    Text += "Services the driver has no business calling:\n";
    for (const std::string &Call : Run.UnexpectedCalls) {
      Text += "  " + Call + "\n";
    }
  }

  if (!Run.Actions.empty()) {
    Text += "\nProtocol calls\n";
    for (const ActionResult &Outcome : Run.Actions) {
      // An arrow introduces the result of a call that was made; a colon introduces the text for
      // one that was not, so the two can't be mistaken for each other.
      Text += "  " + Run.Phases[Outcome.Phase].Name + (Outcome.Made ? " -> " : ": ") + Outcome.Result + "\n";
    }
  }

  Text += "\nUARTs after the run\n";
  // Absence and a stuck LSR still hold after the run and are carried over. BusyPolls is left at
  // its default, so the set-up's busy count is not repeated as if it described the final state.
  const auto After = [](const UartSetup &Before) {
    UartSetup Shown;
    Shown.Absent = Before.Absent;
    Shown.StuckLsr = Before.StuckLsr;
    return Shown;
  };
  Text += "  COM1 " + Hex(Run.Com1After.Base, 3) + "  " + UartText(Run.Com1After, After(Setup.Com1)) + "\n";
  Text += "  COM2 " + Hex(Run.Com2After.Base, 3) + "  " + UartText(Run.Com2After, After(Setup.Com2)) + "\n";
  // ErrorLevel is empty when the driver offered no debug-mask protocol, which is reported as
  // unknown rather than as 0, a valid mask. After a halt the value is the one in force at that
  // point.
  Text += "\nDebug error level: " +
          (Run.ErrorLevel ? Hex(*Run.ErrorLevel, 8) + (Run.Halt ? " (at the halt)" : "")
                          : std::string("unknown (the driver offered no debug-mask protocol)")) +
          "\n";
  // A halt in phase 0 is tested first because on the board the start never returned, so
  // StartStatus must not be shown as its outcome. A halt in a later phase leaves the start's own
  // result in place.
  Text += "Start: " +
          (Run.Halt && Run.Halt->Phase == 0 ? std::string("never returned on the board (it halted there)")
           : EFI_ERROR(Run.StartStatus)     ? "failed: " + Run.StartFailure
                                            : Sim::StatusText(Run.StartStatus)) +
          "\n";
  return Text + VerdictText(Run);
}

namespace {

// The board as it was set up, as JSON.
std::string JsonBoard(const Options &Given, const RunResult &Run, std::optional<size_t> TableMessages) {
  // The indents follow the nesting: this object sits one level inside the report, so it closes at
  // two spaces, and the lists within it close at four.
  const Board &Setup = Given.Setup;
  JsonList BoardJson('{', '}', "  ");
  JsonList Cmos('{', '}', "    ");
  for (const auto &[Register, Value] : Setup.Cmos) {
    // JSON member names must be strings, so the register becomes a hexadecimal name while its
    // value is a decimal number. Registers that were not set are simply not listed.
    Cmos.Member(Hex(Register), Json(UINT64(Value)));
  }
  BoardJson.Member("cmos", Cmos.Done());
  // A board without a Super I/O gives null instead of an object of zeros, which would look like a
  // part with both devices switched off.
  BoardJson.Member("super_io", Setup.SuperIoPresent ? "{\"com1_activate\": " + Json(UINT64(Setup.Com1Activate.value_or(0))) +
                                                          ", \"com2_activate\": " +
                                                          Json(UINT64(Setup.Com2Activate.value_or(0))) + "}"
                                                    : std::string("null"));
  JsonList Key('[', ']', "    ");
  for (const UINT8 Byte : Setup.Where.SuperIoEntryKey) {
    Key.Item(Json(UINT64(Byte)));
  }
  BoardJson.Member("placement", "{\"com1_base\": " + Json(UINT64(Setup.Where.Com1Base)) + ", \"com2_base\": " +
                                    Json(UINT64(Setup.Where.Com2Base)) + ", \"super_io_index\": " +
                                    Json(UINT64(Setup.Where.SuperIoIndex)) + ", \"super_io_data\": " +
                                    Json(UINT64(Setup.Where.SuperIoData)) + ", \"super_io_entry_key\": " + Key.Done() +
                                    ", \"com1_chipset_decode\": " + JsonBool(Setup.Where.Com1ByChipset) +
                                    ", \"com2_chipset_decode\": " + JsonBool(Setup.Where.Com2ByChipset) + "}");
  BoardJson.Member("com1", JsonUart(Run.Com1Before));
  BoardJson.Member("com2", JsonUart(Run.Com2Before));
  BoardJson.Member("transmitters", "{\"com1\": " + JsonTransmitter(Setup.Com1) + ", \"com2\": " +
                                       JsonTransmitter(Setup.Com2) + "}");
  BoardJson.Member("pacing", Json(std::string(Setup.PolledLsr ? "polled" : "elided")));
  BoardJson.Member("hob_list", JsonBool(Setup.HobList));
  // Written whether or not there is a HOB list, so a reader has to look at "hob_list" as well to
  // know if the level was in effect.
  BoardJson.Member("hob_error_level", Setup.HobErrorLevel ? Json(UINT64(*Setup.HobErrorLevel)) : "null");
  BoardJson.Member("tpl", Json(UINT64(Setup.Tpl)));
  // Both table members depend on TableMessages and not on the path, so they are null together or
  // present together. The path is dereferenced under the same precondition as in BoardText.
  BoardJson.Member("post_table", TableMessages ? Json(*Given.PostTablePath) : "null");
  BoardJson.Member("post_messages_in_table", TableMessages ? Json(UINT64(*TableMessages)) : "null");
  return BoardJson.Done();
}

// The halt, the Super I/O's ignored writes and the verdict, as members of the report.
void JsonOutcome(const RunResult &Run, JsonList &Top) {
  if (Run.Halt) {
    JsonList NeverRan('[', ']', "    ");
    for (const std::string &Each : Run.Halt->NeverRan) {
      NeverRan.Item(Json(Each));
    }
    Top.Member("halt", "{\"phase\": " + Json(UINT64(Run.Halt->Phase)) + ", \"in_dead_loop\": " +
                           JsonBool(Run.Halt->InDeadLoop) + ", \"at_ns\": " + Json(Run.Halt->AtNs) +
                           ", \"never_ran\": " + NeverRan.Done() + "}");
  } else {
    // The member is written even without a halt, so consumers can test for null rather than for a
    // missing name.
    Top.Member("halt", "null");
  }
  Top.Member("super_io_ignored_writes", "{\"before_entry_key\": " + Json(UINT64(Run.SuperIo.IgnoredBeforeKey)) +
                                            ", \"after_exit_key\": " + Json(UINT64(Run.SuperIo.IgnoredAfterExit)) + "}");
  const Verdict Judged = VerdictOf(Run);
  JsonList Findings('[', ']', "    ");
  for (const Finding &Each : Judged.Findings) {
    Findings.Item("{\"ok\": " + JsonBool(Each.Ok) + ", \"text\": " + Json(Each.Text) + "}");
  }
  Top.Member("verdict", "{\"outcome\": " + Json(std::string(OutcomeName(Judged.What))) + ", \"exit_status\": " +
                            Json(UINT64(Judged.ExitStatus)) + ", \"line\": " + Json(Judged.Line) +
                            ", \"findings\": " + Findings.Done() + "}");
}

}  // namespace

std::string JsonReport(const Options &Given, const RunResult &Run, std::optional<size_t> TableMessages) {
  // Members appear in the order of the calls on Top. Optional values become null instead of being
  // dropped, which keeps the set of top-level names the same for every run.
  const Board &Setup = Given.Setup;
  JsonList Top('{', '}', "");

  JsonList Assumed('[', ']', "  ");
  for (const std::string &Each : Assumptions(Setup)) {
    Assumed.Item(Json(Each));
  }
  Top.Member("assumptions", Assumed.Done());
  Top.Member("module", Json(Run.ModulePath));
  Top.Member("board", JsonBoard(Given, Run, TableMessages));

  // The code is a 16-digit hexadecimal string because a 64-bit EFI error has its top bit set:
  // EFI_NOT_FOUND is 0x800000000000000E, more than many JSON readers can hold exactly as a number.
  // A halt in phase 0 doesn't replace this status as it does in the text report, so "halt" must be
  // read along with it.
  Top.Member("start", "{\"status\": " + Json(Sim::StatusText(Run.StartStatus)) + ", \"code\": " +
                          Json(Hex(Run.StartStatus, 16)) + ", \"failed\": " + JsonBool(EFI_ERROR(Run.StartStatus)) +
                          ", \"reason\": " + Json(Run.StartFailure) + "}");

  // The position in this array is the phase number that the accesses, calls, registrations and
  // protocol calls refer to, so the order must stay that of Run.Phases.
  JsonList Phases('[', ']', "  ");
  for (const Phase &Each : Run.Phases) {
    Phases.Item(Json(Each.Name));
  }
  Top.Member("phases", Phases.Done());

  JsonList Accesses('[', ']', "  ");
  for (const AnnotatedAccess &Line : Run.Accesses) {
    // Each access carries both the raw fields and the finished text, so a consumer doesn't have to
    // rebuild the trace wording. "count" is the repeat count, 1 or more reads folded into one
    // entry, here without commas.
    Accesses.Item("{\"phase\": " + Json(UINT64(Line.Phase)) + ", \"direction\": " +
                  Json(std::string(Line.Access.Dir == Sim::Direction::Out ? "out" : "in")) +
                  ", \"width\": " + Json(UINT64(Line.Access.Width)) + ", \"port\": " + Json(UINT64(Line.Access.Port)) +
                  ", \"value\": " + Json(UINT64(Line.Access.Value)) + ", \"text\": " + Json(Sim::Describe(Line.Access)) +
                  ", \"meaning\": " + Json(Line.Meaning) + ", \"count\": " + Json(UINT64(Line.Repeat)) + "}");
  }
  Top.Member("accesses", Accesses.Done());

  // These are the bytes the driver wrote; "lines" below holds the bytes that were sent, and the
  // two differ when the chip lost some.
  Top.Member("serial", "{\"com1\": " + Json(Run.Com1) + ", \"com2\": " + Json(Run.Com2) + "}");
  JsonList Undecoded('[', ']', "  ");
  for (const auto &[Port, Count] : UndecodedWrites(Run)) {
    Undecoded.Item("{\"port\": " + Json(UINT64(Port)) + ", \"writes\": " + Json(UINT64(Count)) + "}");
  }
  Top.Member("undecoded_writes", Undecoded.Done());
  Top.Member("lines", "{\"com1\": " + JsonLine(Run.Com1Line) + ", \"com2\": " + JsonLine(Run.Com2Line) + "}");
  Top.Member("simulated_ns", Json(Run.SimulatedNs));
  Top.Member("diagnostic_codes", JsonNumbers(Run.DiagnosticCodes));
  Top.Member("loop_markers", JsonNumbers(Run.LoopMarkers));
  Top.Member("breakpoints", Json(UINT64(Run.Breakpoints)));
  Top.Member("dead_loop_passes", Json(UINT64(Run.DeadLoopPasses)));

  JsonList Calls('[', ']', "  ");
  for (const CallRecord &Call : Run.Calls) {
    Calls.Item("{\"phase\": " + Json(UINT64(Call.Phase)) + ", \"service\": " + Json(Call.Service) + ", \"text\": " +
               Json(Call.Text) + ", \"status\": " + Json(Sim::StatusText(Call.Status)) + ", \"provider\": " +
               Json(std::string(Call.PostMessageService ? "post-message service" : "firmware")) + "}");
  }
  Top.Member("calls", Calls.Done());

  JsonList Unexpected('[', ']', "  ");
  for (const std::string &Call : Run.UnexpectedCalls) {
    Unexpected.Item(Json(Call));
  }
  Top.Member("unexpected_calls", Unexpected.Done());

  JsonList Registrations('[', ']', "  ");
  // An entry pairs the phase number with the registration made in it. The reserved fields are
  // written as hexadecimal strings, the type, id and attribute as decimal numbers.
  for (const auto &[Phase, Made] : Run.Registrations) {
    Registrations.Item("{\"phase\": " + Json(UINT64(Phase)) + ", \"type\": " + Json(UINT64(Made.MessageType)) +
                       ", \"id\": " + Json(UINT64(Made.MessageId)) + ", \"id_text\": " + Json(Made.IdFound) +
                       ", \"message\": " + Json(Made.MessageFound) + ", \"reserved1\": " + Json(Hex(Made.Reserved1, 1)) +
                       ", \"reserved2\": " + Json(Hex(Made.Reserved2, 1)) + ", \"attribute\": " +
                       Json(UINT64(Made.Attribute)) + "}");
  }
  Top.Member("post_messages", Registrations.Done());

  JsonList Actions('[', ']', "  ");
  for (const ActionResult &Outcome : Run.Actions) {
    // "call" takes its name from the phase table, so Outcome.Phase must be a valid index into
    // Run.Phases.
    Actions.Item("{\"phase\": " + Json(UINT64(Outcome.Phase)) + ", \"call\": " + Json(Run.Phases[Outcome.Phase].Name) +
                 ", \"made\": " + JsonBool(Outcome.Made) + ", \"result\": " + Json(Outcome.Result) + "}");
  }
  Top.Member("protocol_calls", Actions.Done());

  Top.Member("uarts_after", "{\"com1\": " + JsonUart(Run.Com1After) + ", \"com2\": " + JsonUart(Run.Com2After) + "}");
  Top.Member("debug_error_level", Run.ErrorLevel ? Json(UINT64(*Run.ErrorLevel)) : "null");
  JsonOutcome(Run, Top);
  return Top.Done() + "\n";
}

// Equal output is returned once, with no heading, so that what comes back is exactly the driver's
// bytes. If the ports differ, headings tell them apart, and a newline is added after COM1's bytes
// so that the second heading starts on its own line. Nothing is made visible or escaped here,
// unlike in the two reports.
std::string SerialOnly(const RunResult &Run) {
  if (Run.Com1 == Run.Com2) {
    return Run.Com1;
  }
  return "=== " + PortName("COM1", Run.Com1Before) + " ===\n" + Run.Com1 + "\n=== " + PortName("COM2", Run.Com2Before) +
         " ===\n" + Run.Com2;
}

}  // namespace BoardSim
