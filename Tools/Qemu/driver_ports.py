# SPDX-License-Identifier: MIT
"""The driver's ports as a reader of QEMU's port trace names them, and where a start of the
driver begins in that trace."""

# The ports of the driver's hardware contract, by what they are.
PORTS = {0x70: "CMOS index", 0x71: "CMOS data", 0x4E: "Super I/O index", 0x4F: "Super I/O data",
         0xCB0: "diagnostic code", 0xE8: "loop marker"}
UARTS = ((0x3F8, "COM1"), (0x2F8, "COM2"))
# A 16550 register by its offset: (with the divisor latch closed, open).
UART_REGISTERS = {0: ("THR", "DLL"), 1: ("IER", "DLM"), 3: ("LCR", "LCR"), 4: ("MCR", "MCR"), 5: ("LSR", "LSR")}


def starts_driver(access):
    """The driver's first access of a start: slot 1's lookup selects CMOS 0x7A."""
    return access.write and access.size == 1 and access.port == 0x70 and access.value == 0x7A


def meaning(access, dlab):
    """What the access is to, or None for a port outside the contract; dlab holds each UART's
    divisor-latch bit as the accesses so far set it."""
    for base, name in UARTS:
        if base <= access.port < base + 8:
            offset = access.port - base
            if offset == 2:
                return f"{name} {'FCR' if access.write else 'IIR'}"
            if offset == 3 and access.write:
                dlab[base] = bool(access.value & 0x80)
            names = UART_REGISTERS.get(offset, (f"register {offset}",) * 2)
            return f"{name} {names[dlab.get(base, False)]}"
    return PORTS.get(access.port)
