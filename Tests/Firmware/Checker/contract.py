# SPDX-License-Identifier: MIT
"""The port accesses the driver must make, from the one description of its port contract
(Host/Contract/PortContract.txt), as matchers for QEMU's trace."""
from Host.Contract.port_contract import Contract

CONTRACT = Contract()
PRIMARY, SECONDARY = CONTRACT.constants["PRIMARY"], CONTRACT.constants["SECONDARY"]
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
    return f" {chr(value)!r}" if port in (PRIMARY, SECONDARY) and 0x20 <= value < 0x7F else ""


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


def some_bits(mask):
    return lambda value: value & mask != 0


MATCHERS = {
    "out": Out,
    "in": In,
    "in-some": lambda port, mask: In(port, some_bits(mask), f"one of bits 0x{mask:02X} set"),
    "poll": Poll,
}


def sequence(name, *args):
    return [MATCHERS[kind](port, value) for kind, port, value in CONTRACT.expand(name, *args)]


def cmos_read(index, value):
    return sequence("cmos_read", index, value)


def error_level_lookup(cmos_bytes):
    """CMOS bytes of the error level, least significant first."""
    return sequence("error_level_lookup", *cmos_bytes)


def superio_routing(device3_activate, device2_activate):
    """The probe; the routing follows when neither device is active."""
    active = CONTRACT.constants["SIO_ACTIVE"]
    routed = device3_activate != active and device2_activate != active
    return sequence("super_io_probe", device3_activate, device2_activate) + (
        sequence("super_io_routing") if routed else [])


def uart_probe(base, lcr, divisor):
    return sequence("probe_port", base, lcr, divisor)


def uart_program(base, divisor):
    return sequence("program_port", base, divisor)


def serial_text(data):
    """Bursts: the transmitters checked, then each byte on both ports."""
    burst = CONTRACT.constants["BURST_BYTES"]
    found = []
    for start in range(0, len(data), burst):
        found += sequence("burst_check")
        for byte in data[start:start + burst]:
            found += sequence("byte_write", byte)
    return found


def assertion_line(file_name, line, expression):
    return f"ASSERT [{MODULE}] {file_name}({line}): {expression}\r\n".encode("ascii")


def assertion(site):
    """The line on both ports, then the diagnostic code."""
    return serial_text(assertion_line(*site)) + sequence("assertion_code")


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
