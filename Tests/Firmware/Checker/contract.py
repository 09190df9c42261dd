# SPDX-License-Identifier: MIT
"""The port accesses the driver must make, built in the terms of its hardware contract."""

MODULE = "JorvNmiButtonDxe"


class Out:
    def __init__(self, port, value):
        self.port, self.value = port, value

    def matches(self, access):
        return access.write and access.size == 1 and access.port == self.port and access.value == self.value

    def __str__(self):
        return f"out8 0x{self.port:03X} <- 0x{self.value:02X}{shown_character(self.port, self.value)}"


def shown_character(port, value):
    """A byte for a transmit register, as the text it belongs to."""
    return f" {chr(value)!r}" if port in (0x3F8, 0x2F8) and 0x20 <= value < 0x7F else ""


class In:
    """An 8-bit read; value is the byte the device must answer, or a test of it."""
    def __init__(self, port, value, text=None):
        self.port, self.value, self.text = port, value, text

    def accepts(self, value):
        return self.value(value) if callable(self.value) else value == self.value

    def matches(self, access):
        return not access.write and access.size == 1 and access.port == self.port and self.accepts(access.value)

    def __str__(self):
        shown = self.text if callable(self.value) else f"0x{self.value:02X}"
        return f"in8  0x{self.port:03X} -> {shown}"


class Poll:
    """Reads of a status register until all bits of mask are set: one or more."""
    def __init__(self, port, mask):
        self.port, self.mask = port, mask

    def ready(self, access):
        return (not access.write and access.size == 1 and access.port == self.port
                and access.value & self.mask == self.mask)

    def waiting(self, access):
        return not access.write and access.size == 1 and access.port == self.port and not self.ready(access)

    def __str__(self):
        return f"in8  0x{self.port:03X} until bits 0x{self.mask:02X} are set"


# CMOS RAM: index to 0x70, value from 0x71.
def cmos_read(index, value):
    return [Out(0x70, index), In(0x71, value)]


def error_level_lookup(cmos_bytes):
    """The one-time lookup reads 0x7A to 0x7D, least significant byte first."""
    return [access for offset, value in enumerate(cmos_bytes) for access in cmos_read(0x7A + offset, value)]


# Super I/O: index port 0x4E, data port 0x4F.
ROUTING_TABLE = [(0x07, 0x03), (0x60, 0x03), (0x61, 0xF8), (0x70, 0x04), (0x30, 0x01),   # COM1 at 0x3F8, IRQ 4
                 (0x07, 0x02), (0x60, 0x02), (0x61, 0xF8), (0x70, 0x03), (0x30, 0x01)]   # COM2 at 0x2F8, IRQ 3


def superio_routing(device3_activate, device2_activate):
    sequence = [Out(0x4E, 0x07), Out(0x4F, 0x03), Out(0x4E, 0x30), In(0x4F, device3_activate),
                Out(0x4E, 0x07), Out(0x4F, 0x02), Out(0x4E, 0x30), In(0x4F, device2_activate)]
    if device3_activate != 0x01 and device2_activate != 0x01:
        for index, value in ROUTING_TABLE:
            sequence += [Out(0x4E, index), Out(0x4F, value)]
    return sequence


# 16550 registers.
THR = DLL = 0
IER = DLM = 1
IIR = FCR = 2
LCR, MCR, LSR = 3, 4, 5
DLAB, THRE, TEMT = 0x80, 0x20, 0x40
PRIMARY, SECONDARY = 0x3F8, 0x2F8
BURST = 16


def uart_probe(base, lcr, divisor):
    """Whether a port already runs as selected: LCR, then the divisor latch behind DLAB."""
    return [In(base + LCR, lcr), In(base + LCR, lcr), Out(base + LCR, lcr | DLAB),
            In(base + DLM, divisor >> 8), In(base + DLL, divisor & 0xFF),
            In(base + LCR, lcr | DLAB), Out(base + LCR, lcr & ~DLAB)]


def uart_program(base, divisor):
    return [Poll(base + LSR, THRE | TEMT),
            Out(base + LCR, DLAB), Out(base + DLM, divisor >> 8), Out(base + DLL, divisor & 0xFF),
            Out(base + LCR, 0x03),
            Out(base + FCR, 0x00), Out(base + FCR, 0x01),
            Out(base + IER, 0x00), Out(base + MCR, 0x00)]


def serial_text(data):
    """Bursts of 16: the FIFO check at 0x3F8, both transmitters empty, then each byte on both."""
    sequence = []
    for start in range(0, len(data), BURST):
        sequence += [In(PRIMARY + IIR, lambda value: value & 0xC0 != 0, "FIFOs enabled"),
                     Poll(PRIMARY + LSR, TEMT), Poll(SECONDARY + LSR, TEMT)]
        for byte in data[start:start + BURST]:
            sequence += [Out(PRIMARY + THR, byte), Out(SECONDARY + THR, byte)]
    return sequence


def assertion_line(file_name, line, expression):
    return f"ASSERT [{MODULE}] {file_name}({line}): {expression}\r\n".encode("ascii")


def assertion(site):
    """The line on both ports, then the diagnostic code."""
    return serial_text(assertion_line(*site)) + [Out(0xCB0, 0xD2)]


def match(expected, actual, prefix=False):
    """None when actual is expected (with prefix, when actual begins with it); else (expected
    index, actual index) of the first difference."""
    e = a = 0
    while e < len(expected):
        item = expected[e]
        if isinstance(item, Poll):
            while a < len(actual) and item.waiting(actual[a]):
                a += 1
            if a == len(actual) or not item.ready(actual[a]):
                return e, a
        elif a == len(actual) or not item.matches(actual[a]):
            return e, a
        e, a = e + 1, a + 1
    return None if prefix or a == len(actual) else (e, a)

