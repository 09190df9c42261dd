# SPDX-License-Identifier: MIT
"""QEMU's port trace (-trace 'memory_region_ops_*'), cut into the windows the applications mark."""
import re

from Host.Contract.port_contract import Contract

# The ports and the applications' markers from the one description of the port contract.
_C = Contract().constants
MARKER_PORT = _C["TRACE_MARKER_PORT"]
WINDOW_BEGIN, WINDOW_END = _C["TRACE_WINDOW_BEGIN"], _C["TRACE_WINDOW_END"]
CONSOLES_DISCONNECTED, RESET = _C["TRACE_CONSOLES_DISCONNECTED"], _C["TRACE_RESET"]
REPORT_PORT = _C["REPORT_PORT"]  # the applications' own channel
_UARTS = (_C["PRIMARY"], _C["SECONDARY"])
_LCR, _THR, _DLAB = _C["LCR"], _C["THR"], _C["DLAB"]
PORT_SPACE_END = 0x10000     # anything above is memory-mapped
# The firmware's keyboard driver polls the i8042 from a timer event, which may fire inside a
# window (the driver's RestoreTPL dispatches pending events). Nothing else runs in the background.
BACKGROUND_PORTS = {0x60, 0x64}

LINE = re.compile(r"memory_region_ops_(read|write) cpu (-?\d+) mr \S+ addr (0x[0-9a-f]+) "
                  r"value (0x[0-9a-f]+) size (\d+)")


class Access:
    def __init__(self, write, port, value, size):
        self.write, self.port, self.value, self.size = write, port, value, size

    def __str__(self):
        if self.write:
            shown = f" {chr(self.value)!r}" if self.port in _UARTS and 0x20 <= self.value < 0x7F else ""
            return f"out{8 * self.size} 0x{self.port:03X} <- 0x{self.value:02X}{shown}"
        return f"in{8 * self.size}  0x{self.port:03X} -> 0x{self.value:02X}"


def port_accesses(path, whole_boot=False):
    """Every processor port access after the firmware's console was taken off the serial ports,
    or, with whole_boot, every one from power-on."""
    marker = f"addr 0x{MARKER_PORT:x} value 0x{CONSOLES_DISCONNECTED:x} size 1"
    with open(path, errors="replace") as trace:
        # The boot before the marker is most of the file; only the marker is looked for there.
        if not whole_boot and not any(marker in line and "_write " in line for line in trace):
            return None
        accesses = []
        for line in trace:
            match = LINE.match(line)
            if not match or match.group(2) == "-1":
                continue
            port = int(match.group(3), 16)
            if port >= PORT_SPACE_END:
                continue
            size = int(match.group(5))
            value = int(match.group(4), 16) & ((1 << (8 * size)) - 1)
            accesses.append(Access(match.group(1) == "write", port, value, size))
    return accesses


def windows(accesses):
    """The accesses between each begin and end marker, the report channel and the background left out."""
    found, current = [], None
    for access in accesses:
        if access.write and access.port == MARKER_PORT and access.value in (WINDOW_BEGIN, WINDOW_END):
            if access.value == WINDOW_BEGIN:
                current = []
            elif current is not None:
                found.append(current)
                current = None
            continue
        if current is not None and access.port != REPORT_PORT and access.port not in BACKGROUND_PORTS:
            current.append(access)
    return found


def transmitted(accesses, base):
    """The bytes written to the transmit holding register of the UART at base (DLAB clear)."""
    data, dlab = bytearray(), False
    for access in accesses:
        if not access.write:
            continue
        if access.port == base + _LCR:
            dlab = bool(access.value & _DLAB)
        elif access.port == base + _THR and not dlab:
            data.append(access.value)
    return bytes(data)


def is_marker(access, value):
    return access.write and access.port == MARKER_PORT and access.value == value


def boots(accesses):
    """The accesses of each boot of one QEMU process, split where the application marked its reset."""
    found = [[]]
    for access in accesses:
        if is_marker(access, RESET):
            found.append([])
        else:
            found[-1].append(access)
    return found


def until_reset(accesses):
    return boots(accesses)[0]


def without_background(accesses):
    return [access for access in accesses if access.port != REPORT_PORT and access.port not in BACKGROUND_PORTS]
