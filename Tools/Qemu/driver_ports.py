# SPDX-License-Identifier: MIT
"""The driver's ports as a reader of QEMU's port trace names them, and where a start of the
driver begins in that trace."""

# The numbers come from the one description of the port contract.
from Contract.port_contract import Contract

_CONTRACT = Contract()
_C = _CONTRACT.constants

# The ports of the driver's hardware contract, by what they are.
PORTS = {_C["CMOS_INDEX"]: "CMOS index", _C["CMOS_DATA"]: "CMOS data", _C["SIO_INDEX"]: "Super I/O index",
         _C["SIO_DATA"]: "Super I/O data", _C["POST_CODE_PORT"]: "diagnostic code", _C["LOOP_MARKER_PORT"]: "loop marker"}
UARTS = ((_C["PRIMARY"], "COM1"), (_C["SECONDARY"], "COM2"))
_OFFSETS = dict(_CONTRACT.registers["Uart"])
# A 16550 register by its offset: (with the divisor latch closed, open).
UART_REGISTERS = {_OFFSETS[closed]: (closed, opened) for closed, opened in
                  (("THR", "DLL"), ("IER", "DLM"), ("LCR", "LCR"), ("MCR", "MCR"), ("LSR", "LSR"))}
_FCR, _LCR, _DLAB = _OFFSETS["FCR"], _OFFSETS["LCR"], _C["DLAB"]
_FIRST_KIND, _FIRST_PORT, _FIRST_VALUE = _CONTRACT.expand("error_level_lookup")[0]
assert _FIRST_KIND == "out"


def starts_driver(access):
    """The driver's first access of a start: slot 1's lookup selects the error level's first CMOS byte."""
    return access.write and access.size == 1 and access.port == _FIRST_PORT and access.value == _FIRST_VALUE


def meaning(access, dlab):
    """What the access is to, or None for a port outside the contract; dlab holds each UART's
    divisor-latch bit as the accesses so far set it."""
    for base, name in UARTS:
        if base <= access.port < base + 8:
            offset = access.port - base
            if offset == _FCR:
                return f"{name} {'FCR' if access.write else 'IIR'}"
            if offset == _LCR and access.write:
                dlab[base] = bool(access.value & _DLAB)
            names = UART_REGISTERS.get(offset, (f"register {offset}",) * 2)
            return f"{name} {names[dlab.get(base, False)]}"
    return PORTS.get(access.port)
