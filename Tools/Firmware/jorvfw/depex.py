# SPDX-License-Identifier: MIT
"""A DXE dependency expression checked as the dispatcher evaluates it: known opcodes, complete
GUID operands, a stack that never runs dry and ends with one value, END as the last byte, BEFORE
or AFTER only as the whole expression, and SOR only as its first opcode."""
from jorvfw.pi import (DEPEX_AFTER, DEPEX_AND, DEPEX_BEFORE, DEPEX_END, DEPEX_FALSE, DEPEX_NOT, DEPEX_OR, DEPEX_PUSH,
                       DEPEX_SOR, DEPEX_TRUE, ImageError, guid_text)

GUID_SIZE = 16


class Opcode:
    def __init__(self, name, operand, pops, pushes):
        self.name, self.operand, self.pops, self.pushes = name, operand, pops, pushes


OPCODES = {
    DEPEX_BEFORE: Opcode("BEFORE", GUID_SIZE, 0, 1),
    DEPEX_AFTER: Opcode("AFTER", GUID_SIZE, 0, 1),
    DEPEX_PUSH: Opcode("PUSH", GUID_SIZE, 0, 1),
    DEPEX_AND: Opcode("AND", 0, 2, 1),
    DEPEX_OR: Opcode("OR", 0, 2, 1),
    DEPEX_NOT: Opcode("NOT", 0, 1, 1),
    DEPEX_TRUE: Opcode("TRUE", 0, 0, 1),
    DEPEX_FALSE: Opcode("FALSE", 0, 0, 1),
    DEPEX_END: Opcode("END", 0, 1, 0),
    DEPEX_SOR: Opcode("SOR", 0, 0, 0),
}


def check_dxe_depex(data, where):
    """Raises ImageError naming the first fault; returns the expression as text."""
    data = bytes(data)
    if not data:
        raise ImageError(f"{where}: the dependency expression is empty")
    words, stack, offset = [], 0, 0
    while offset < len(data):
        code = data[offset]
        opcode = OPCODES.get(code)
        if opcode is None:
            raise ImageError(f"{where}: unknown dependency opcode {code:#04x} at {offset:#x}")
        if code in (DEPEX_BEFORE, DEPEX_AFTER) and offset != 0:
            raise ImageError(f"{where}: {opcode.name} at {offset:#x}: it may only be the whole expression")
        if code == DEPEX_SOR and offset != 0:
            raise ImageError(f"{where}: SOR at {offset:#x}: it may only be the first opcode")
        if offset + 1 + opcode.operand > len(data):
            raise ImageError(f"{where}: {opcode.name} at {offset:#x} lacks its {opcode.operand}-byte GUID")
        if stack < opcode.pops:
            raise ImageError(f"{where}: {opcode.name} at {offset:#x} finds {stack} of the {opcode.pops} "
                             f"values it needs")
        stack += opcode.pushes - opcode.pops
        operand = data[offset + 1:offset + 1 + opcode.operand]
        words.append(opcode.name + (f" {guid_text(operand)}" if operand else ""))
        offset += 1 + opcode.operand
        if code == DEPEX_END:
            break
    else:
        raise ImageError(f"{where}: the dependency expression has no END")
    if offset != len(data):
        raise ImageError(f"{where}: {len(data) - offset} bytes after the dependency expression's END")
    if stack != 0:
        raise ImageError(f"{where}: the dependency expression leaves {stack + 1} values for END, not one")
    if words[0].startswith(("BEFORE", "AFTER")) and len(words) != 2:
        raise ImageError(f"{where}: {words[0].split()[0]} must be followed by END alone")
    return " ".join(words)
