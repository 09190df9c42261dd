# SPDX-License-Identifier: MIT
"""The driver's ports as a reader of QEMU's port trace names them, and where a start of the
driver begins in that trace."""

# The numbers come from the one description of the port contract.
from Host.Contract.port_contract import Contract

_CONTRACT = Contract()
_C = _CONTRACT.constants

# The ports of the driver's hardware contract, by what they are; the Super I/O's are the default
# hook's, and a board's hook has its own.
BOARD_PORTS = {_C["CMOS_INDEX"]: "CMOS index", _C["CMOS_DATA"]: "CMOS data",
               _C["POST_CODE_PORT"]: "diagnostic code", _C["LOOP_MARKER_PORT"]: "loop marker"}
DEFAULT_HOOK_PORTS = {_C["SIO_INDEX"]: "Super I/O index", _C["SIO_DATA"]: "Super I/O data"}
PORTS = {**BOARD_PORTS, **DEFAULT_HOOK_PORTS}
UARTS = ((_C["PRIMARY"], "COM1"), (_C["SECONDARY"], "COM2"))
POST_CODE_PORT, ASSERT_POST_CODE = _C["POST_CODE_PORT"], _C["ASSERT_POST_CODE"]
# Ports of the firmware itself that come between one driver's start and the next: PCI configuration
# and QEMU's firmware configuration interface.
FIRMWARE_PORTS = set(range(0xCF8, 0xD00)) | set(range(0x510, 0x51C))
_OFFSETS = dict(_CONTRACT.registers["Uart"])
# A 16550 register by its offset: (with the divisor latch closed, open).
UART_REGISTERS = {_OFFSETS[closed]: (closed, opened) for closed, opened in
                  (("THR", "DLL"), ("IER", "DLM"), ("LCR", "LCR"), ("MCR", "MCR"), ("LSR", "LSR"))}
_FCR, _LCR, _LSR, _DLAB = _OFFSETS["FCR"], _OFFSETS["LCR"], _OFFSETS["LSR"], _C["DLAB"]
_FIRST_KIND, _FIRST_PORT, _FIRST_VALUE = _CONTRACT.expand("error_level_lookup")[0]
assert _FIRST_KIND == "out"


def starts_driver(access):
    """The driver's first access of a start: slot 1's lookup selects the error level's first CMOS byte."""
    return access.write and access.size == 1 and access.port == _FIRST_PORT and access.value == _FIRST_VALUE


def uarts(primary=_C["PRIMARY"], secondary=_C["SECONDARY"]):
    """A build's UARTs by their bases (a base of 0 is a build without that UART)."""
    return tuple((base, name) for base, name in ((primary, "COM1"), (secondary, "COM2")) if base)


def is_uart(access, uarts=UARTS):
    return any(base <= access.port < base + 8 for base, _ in uarts)


def is_assert_code(access):
    """The diagnostic code an assertion writes after its line."""
    return access.write and access.port == POST_CODE_PORT and access.value == ASSERT_POST_CODE


def starts_console(accesses, at, uarts=UARTS):
    """Whether the console's start is at accesses[at]: the probe of an initialisation (LCR read
    twice at the primary port) or the FIFO check before a write (IIR, then LSR); or, in a build
    without a primary (it then writes nothing), an assertion's code. The firmware's own console
    on the same port reads LCR once and goes on otherwise."""
    access = accesses[at]
    if not uarts or uarts[0][1] != "COM1":
        return is_assert_code(access)
    base = uarts[0][0]
    following = accesses[at + 1] if at + 1 < len(accesses) else None
    if access.write or following is None or following.write:
        return False
    return ((access.port, following.port) in ((base + _LCR, base + _LCR), (base + _FCR, base + _LSR)))


def meaning(access, dlab, uarts=UARTS, ports=PORTS):
    """What the access is to, or None for a port outside the contract (of the build whose UARTs
    and other ports are given); dlab holds each UART's divisor-latch bit as the accesses so far set it."""
    for base, name in uarts:
        if base <= access.port < base + 8:
            offset = access.port - base
            if offset == _FCR:
                return f"{name} {'FCR' if access.write else 'IIR'}"
            if offset == _LCR and access.write:
                dlab[base] = bool(access.value & _DLAB)
            names = UART_REGISTERS.get(offset, (f"register {offset}",) * 2)
            return f"{name} {names[dlab.get(base, False)]}"
    return ports.get(access.port)
