// SPDX-License-Identifier: MIT
// The meaning the trace gives each access, held against the 16550, Super I/O, CMOS and
// diagnostic-port definitions: register names by offset, direction and DLAB, decoded values.
#include "BoardSimTest.h"

#include "Report.h"
#include "TraceAnnotator.h"

using namespace BoardSimTests;

namespace {

// The text expected for a step depends on the steps before it in the same case, because one
// annotator reads them in order: a write to 0x3F8 means DLL after LCR 0x83 but THR after LCR 0x03.
// Moving or dropping a step can change what the later ones must say.
struct Step {
  // Direction and value count as much as the port: 0x3FA is IIR as a read and FCR as a write. For
  // a read the value is the one the step itself supplies; no simulated device answers here.
  Sim::PortAccess Access;
  // Compared in full, so commas, digit widths and the case of hex digits are part of what the test
  // pins down.
  const char *Meaning;
};

// Cases fill this by position, so a new field belongs at the end with a default; one put earlier
// would shift the values of the cases below. Only the case with DLAB left set gives the last two
// fields.
struct AnnotationCase {
  // Becomes the last part of the GoogleTest name, so it must be unique among the cases, not empty,
  // and made of letters and digits.
  const char *Name;
  std::vector<Step> Steps;
  // Bit 7 is DLAB. The default 0x03 is 8N1 with DLAB clear, so offset 0 starts as RBR/THR; 0x83 is
  // the same format with DLAB set, so the first read of 0x3F8 is DLL.
  UINT8 Com1Lcr = 0x03;  // as earlier firmware left it
  // Both halves count as known from the start. With 0x0102, reading 0x02 from DLL joins the high
  // byte 0x01 left here: 0x0102 is 258, and 115200 / 258 is 446.5 baud. The default's high byte is
  // zero, so it could not show that this half is used.
  UINT16 Com1Divisor = 1;

  // GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
  // failure would show the struct as raw bytes.
  friend void PrintTo(const AnnotationCase &Case, std::ostream *Stream) { *Stream << Case.Name; }
};

class Annotation : public ::testing::TestWithParam<AnnotationCase> {};

TEST_P(Annotation, MeansWhatTheHardwareDefines) {
  // Local to the test, so no selected register, logical device or DLAB state carries over from
  // another case. The steps that expect "no register selected" rely on this and must stay first in
  // their cases.
  BoardSim::TraceAnnotator Annotator;
  // Has to come before the first step, since a case may touch offset 0 without any earlier LCR
  // access to settle DLAB.
  Annotator.AssumeUart(Primary, GetParam().Com1Lcr, GetParam().Com1Divisor);
  // COM2 starts as 8N1 in every case. That lets the case with COM1's DLAB set read 0x2F8 as RBR,
  // which shows that each port keeps its own DLAB.
  Annotator.AssumeUart(Secondary, 0x03, 1);
  // Counts from zero and serves only the failure message. The access alone would not identify a
  // step: in the first case a write of 0x00 to 0x3F9 is DLM at index 4 and IER at index 12.
  size_t Index = 0;
  for (const Step &Each : GetParam().Steps) {
    // Call Annotate just once per step, as it also moves the annotator's state on. A mismatch does
    // not end the loop, so the later steps are still checked, and one wrong state may show up as
    // several failures.
    EXPECT_EQ(Annotator.Annotate(Each.Access), Each.Meaning) << "access " << Index << ": " << Sim::Describe(Each.Access);
    ++Index;
  }
}

// Some values are picked for what they must not change. LCR 0x33 has parity bits 5 and 4 set but
// the enable bit 3 clear, so it still reads as 8N1. CMOS index 0xEF is 0x6F plus the NMI bit 7.
// Settings 0xF9 end in binary 001, so bits 2-1 are 00 and give 115200. Device 2's base low byte
// shows no full base, because the high byte 0x03 was written for device 3.
INSTANTIATE_TEST_SUITE_P(
    Ports, Annotation,
    ::testing::Values(
        // Offsets 0 and 1 are THR/RBR and IER with DLAB clear, DLL and DLM with it set; the
        // divisor shows once both halves are known.
        AnnotationCase{"UartRegistersFollowDlab",
                       {{In8(0x3FB, 0x03), "COM1 LCR: 8N1, DLAB off"},
                        {Out8(0x3FB, 0x83), "COM1 LCR: 8N1, DLAB on"},
                        {In8(0x3F9, 0x00), "COM1 DLM: divisor high byte 0x00"},
                        {In8(0x3F8, 0x0C), "COM1 DLL: divisor low byte 0x0C, divisor 12, 9600 baud"},
                        {Out8(0x3F9, 0x00), "COM1 DLM: divisor high byte 0x00"},
                        {Out8(0x3F8, 0x02), "COM1 DLL: divisor low byte 0x02, divisor 2, 57600 baud"},
                        {Out8(0x3FB, 0x03), "COM1 LCR: 8N1, DLAB off"},
                        {Out8(0x3F8, 0x41), "COM1 THR: 'A'"},
                        {Out8(0x3F8, 0x0D), "COM1 THR: '\\r'"},
                        {Out8(0x3F8, 0x0A), "COM1 THR: '\\n'"},
                        {Out8(0x3F8, 0x07), "COM1 THR: '\\x07'"},
                        {In8(0x3F8, 0x00), "COM1 RBR"},
                        {Out8(0x3F9, 0x00), "COM1 IER: interrupts off"},
                        {Out8(0x3F9, 0x05), "COM1 IER: interrupts on: received data, line status"}}},
        // Before any LCR access the state earlier firmware left decides; the divisor's high byte
        // is the one it left too.
        AnnotationCase{"DlabLeftSetByEarlierFirmware",
                       {{In8(0x3F8, 0x02), "COM1 DLL: divisor low byte 0x02, divisor 258, 446.5 baud"},
                        {In8(0x2F8, 0x00), "COM2 RBR"}},
                       0x83,
                       0x0102},
        // Offset 2 is IIR when read and FCR when written, whatever DLAB is.
        AnnotationCase{"InterruptIdentificationAndFifoControl",
                       {{In8(0x3FA, 0xC1), "COM1 IIR: FIFOs enabled, no interrupt pending"},
                        {In8(0x3FA, 0x01), "COM1 IIR: no FIFOs, no interrupt pending"},
                        {In8(0x3FA, 0x81), "COM1 IIR: FIFOs enabled but unusable, no interrupt pending"},
                        {In8(0x3FA, 0xC4), "COM1 IIR: FIFOs enabled, received data interrupt"},
                        {In8(0x3FA, 0xC2), "COM1 IIR: FIFOs enabled, holding register empty interrupt"},
                        {Out8(0x3FA, 0x00), "COM1 FCR: FIFOs off"},
                        {Out8(0x3FA, 0x01), "COM1 FCR: FIFO enable, receive trigger 1 byte"},
                        {Out8(0x3FA, 0x07), "COM1 FCR: FIFO enable, clear receive FIFO, clear transmit FIFO, receive trigger 1 byte"},
                        {Out8(0x3FA, 0xE1), "COM1 FCR: FIFO enable, 64-byte FIFO, receive trigger 14 bytes"},
                        {Out8(0x3FB, 0x83), "COM1 LCR: 8N1, DLAB on"},
                        {In8(0x3FA, 0xC1), "COM1 IIR: FIFOs enabled, no interrupt pending"}}},
        // THRE (0x20) and TEMT (0x40) read as one transmitter state; the other bits follow.
        AnnotationCase{"LineStatus",
                       {{In8(0x3FD, 0x60), "COM1 LSR: transmitter empty"},
                        {In8(0x3FD, 0x20), "COM1 LSR: holding register empty, transmitter busy"},
                        {In8(0x3FD, 0x00), "COM1 LSR: transmitter busy"},
                        {In8(0x3FD, 0x61), "COM1 LSR: transmitter empty, data ready"},
                        {In8(0x2FD, 0xFF),
                         "COM2 LSR: transmitter empty, data ready, overrun error, parity error, framing error, break, "
                         "receive FIFO error"}}},
        // Word length in bits 1-0, stop bits in 2, parity in 5-3, break in 6, DLAB in 7.
        AnnotationCase{"LineControlFields",
                       {{Out8(0x3FB, 0x00), "COM1 LCR: 5N1, DLAB off"},
                        {Out8(0x3FB, 0x04), "COM1 LCR: 5N1.5, DLAB off"},
                        {Out8(0x3FB, 0x07), "COM1 LCR: 8N2, DLAB off"},
                        {Out8(0x3FB, 0x0B), "COM1 LCR: 8O1, DLAB off"},
                        {Out8(0x3FB, 0x1A), "COM1 LCR: 7E1, DLAB off"},
                        {Out8(0x3FB, 0x2B), "COM1 LCR: 8M1, DLAB off"},
                        {Out8(0x3FB, 0x3B), "COM1 LCR: 8S1, DLAB off"},
                        {Out8(0x3FB, 0x33), "COM1 LCR: 8N1, DLAB off"},
                        {Out8(0x3FB, 0xC3), "COM1 LCR: 8N1, break, DLAB on"},
                        {Out8(0x3FC, 0x00), "COM1 MCR: DTR, RTS, OUT1, OUT2 off"},
                        {Out8(0x3FC, 0x0B), "COM1 MCR: DTR, RTS, OUT2 on"},
                        {Out8(0x3FD, 0x00), "COM1 register 5: write to a read-only register"}}},
        // The data port means what the last index write selected, for the device last selected.
        AnnotationCase{"SuperIoIndexAndData",
                       {{In8(0x4F, 0xFF), "Super I/O data read with no register selected"},
                        {Out8(0x4E, 0x07), "Super I/O: select register 0x07 (logical device)"},
                        {Out8(0x4F, 0x03), "Super I/O logical device: 3 (COM1 serial port)"},
                        {Out8(0x4E, 0x30), "Super I/O: select register 0x30 (activate)"},
                        {In8(0x4F, 0x00), "Super I/O device 3 activate: inactive"},
                        {In8(0x4F, 0x01), "Super I/O device 3 activate: active"},
                        {In8(0x4F, 0x81), "Super I/O device 3 activate: 0x81, not 0x01: counts as inactive"},
                        {Out8(0x4E, 0x60), "Super I/O: select register 0x60 (I/O base high byte)"},
                        {Out8(0x4F, 0x03), "Super I/O device 3 I/O base high byte: 0x03"},
                        {Out8(0x4E, 0x61), "Super I/O: select register 0x61 (I/O base low byte)"},
                        {Out8(0x4F, 0xF8), "Super I/O device 3 I/O base low byte: 0xF8, base 0x03F8"},
                        {Out8(0x4E, 0x70), "Super I/O: select register 0x70 (interrupt line)"},
                        {Out8(0x4F, 0x04), "Super I/O device 3 interrupt line: IRQ 4"},
                        {Out8(0x4E, 0x07), "Super I/O: select register 0x07 (logical device)"},
                        {Out8(0x4F, 0x02), "Super I/O logical device: 2 (COM2 serial port)"},
                        {Out8(0x4E, 0x61), "Super I/O: select register 0x61 (I/O base low byte)"},
                        {Out8(0x4F, 0xF8), "Super I/O device 2 I/O base low byte: 0xF8"},
                        {Out8(0x4E, 0x22), "Super I/O: select register 0x22"},
                        {In8(0x4F, 0x5A), "Super I/O device 2 register 0x22: 0x5A"}}},
        // Bits 2-1 of register 0x6F pick the rate, the other bits are ignored; 0x7A..0x7D hold
        // the level least significant byte first.
        AnnotationCase{"CmosRegisters",
                       {{In8(0x71, 0x00), "CMOS data read with no register selected"},
                        {Out8(0x70, 0x6F), "CMOS: select register 0x6F (serial settings)"},
                        {In8(0x71, 0xF9), "CMOS 0x6F serial settings: 0xF9, bits 2-1 select 115200 baud"},
                        {In8(0x71, 0x02), "CMOS 0x6F serial settings: 0x02, bits 2-1 select 57600 baud"},
                        {In8(0x71, 0x04), "CMOS 0x6F serial settings: 0x04, bits 2-1 select 19200 baud"},
                        {Out8(0x70, 0xEF), "CMOS: select register 0x6F (serial settings), NMI masked"},
                        {In8(0x71, 0xFE), "CMOS 0x6F serial settings: 0xFE, bits 2-1 select 9600 baud"},
                        {Out8(0x70, 0x7A), "CMOS: select register 0x7A (error level byte 0)"},
                        {In8(0x71, 0x01), "CMOS 0x7A error level byte 0: 0x01"},
                        {Out8(0x70, 0x7B), "CMOS: select register 0x7B (error level byte 1)"},
                        {In8(0x71, 0x02), "CMOS 0x7B error level byte 1: 0x02"},
                        {Out8(0x70, 0x7C), "CMOS: select register 0x7C (error level byte 2)"},
                        {In8(0x71, 0x03), "CMOS 0x7C error level byte 2: 0x03"},
                        {Out8(0x70, 0x7D), "CMOS: select register 0x7D (error level byte 3)"},
                        {In8(0x71, 0x04), "CMOS 0x7D error level byte 3: 0x04, error level 0x04030201"},
                        {Out8(0x70, 0x10), "CMOS: select register 0x10"},
                        {In8(0x71, 0x33), "CMOS 0x10 reads 0x33"},
                        {In8(0x70, 0xFF), "CMOS index read (the register is write-only)"}}},
        AnnotationCase{"DiagnosticPorts",
                       {{Out8(0xCB0, 0xD2), "diagnostic code 0xD2, assertion failed"},
                        {Out8(0xCB0, 0x17), "diagnostic code 0x17"},
                        {Out32(0xE8, 0x4C6F6F70), "loop marker 0x4C6F6F70, 'Loop', entering the diagnostic loop"},
                        {Out32(0xE8, 0x4C456E64), "loop marker 0x4C456E64, 'LEnd', leaving the diagnostic loop"},
                        {Out8(0xE8, 0x70), "loop marker 0x70 (8-bit access)"},
                        {Sim::Out16(0x3F8, 0x4141), "COM1 THR: 'A' (16-bit access)"},
                        {Out8(0x80, 0x12), "no device on the board's port map"}}}),
    [](const ::testing::TestParamInfo<AnnotationCase> &Info) { return std::string(Info.param.Name); });

// The one-line form the report prints, as an engineer reads it next to the datasheet.
TEST(TraceLine, AccessThenMeaningInAColumn) {
  // The meaning is handed in ready-made, so these checks cover the layout alone: the port as four
  // hex digits, an 8-bit value as two, then three spaces.
  EXPECT_EQ(BoardSim::TraceLine({Out8(0x4E, 0x07), "Super I/O: select register 0x07 (logical device)", 0}),
            "out8 0x004E <- 0x07   Super I/O: select register 0x07 (logical device)");
  // "in8" gets an extra space to match the width of "out8", which keeps ports and meanings of
  // 8-bit accesses in line. The arrow turns round for a read.
  EXPECT_EQ(BoardSim::TraceLine({In8(0x3FD, 0x60), "COM1 LSR: transmitter empty", 0}),
            "in8  0x03FD -> 0x60   COM1 LSR: transmitter empty");
  // The value takes eight digits at this width and "out32" is one character longer than "out8", so
  // the meaning starts further right than on 8-bit lines.
  EXPECT_EQ(BoardSim::TraceLine({Out32(0xE8, 0x4C6F6F70), "loop marker", 0}),
            "out32 0x00E8 <- 0x4C6F6F70   loop marker");
}

}  // namespace
