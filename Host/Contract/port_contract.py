#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The one reader of PortContract.txt: its numbers, registers and sequences for the firmware
checker and the display, and, run as a script, the C++ header the host tests and devices include,
with --c the plain C header of its numbers that the freestanding EFI applications include, or with
--values the numbers the shell scripts name."""
import ast
import os
import re
import sys

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PortContract.txt")

TOKEN = re.compile(r"\s*(0x[0-9A-Fa-f]+|\d+|[A-Za-z_]\w*|<<|>>|[-+|&~()])")
OPERATORS = {ast.Add: lambda a, b: a + b, ast.Sub: lambda a, b: a - b, ast.BitOr: lambda a, b: a | b,
             ast.BitAnd: lambda a, b: a & b, ast.LShift: lambda a, b: a << b, ast.RShift: lambda a, b: a >> b}


class ContractError(Exception):
    pass


def tokens(text, where):
    found, at = [], 0
    while at < len(text):
        match = TOKEN.match(text, at)
        if not match:
            raise ContractError(f"{where}: cannot read {text[at:]!r}")
        found.append(match.group(1))
        at = match.end()
    return found


class Step:
    """One line of a sequence: kind (out, in, poll, do) and its fields, expressions as token lists."""
    def __init__(self, kind, where, **fields):
        self.kind, self.where = kind, where
        self.__dict__.update(fields)


class Sequence:
    def __init__(self, name, params):
        self.name, self.params, self.steps = name, params, []  # params: (name, default tokens, is list)


class Contract:
    def __init__(self, path=PATH):
        self.constants = {}   # name -> value, registers included
        self.registers = {}   # group -> [(name, offset)]
        self.sequences = {}
        self.ports = set()
        self._read(path)
        self._check()

    def _read(self, path):
        group = sequence = None
        with open(path) as source:
            for number, raw in enumerate(source, 1):
                where = f"{path}:{number}"
                line = raw.split("#", 1)[0].rstrip()
                if not line:
                    continue
                words = line.split()
                if not line[0].isspace():
                    group = sequence = None
                    if words[0] in ("const", "port") and len(words) == 3:
                        self._define(words[1], int(words[2], 0), where)
                        if words[0] == "port":
                            self.ports.add(words[1])
                    elif words[0] == "registers" and len(words) == 2:
                        group = self.registers.setdefault(words[1], [])
                    elif words[0] == "sequence" and len(words) >= 2:
                        sequence = self.sequences[words[1]] = Sequence(words[1], [self._param(w) for w in words[2:]])
                    else:
                        raise ContractError(f"{where}: unknown line {line.strip()!r}")
                elif group is not None and len(words) == 2:
                    self._define(words[0], int(words[1], 0), where)
                    group.append((words[0], int(words[1], 0)))
                elif sequence is not None:
                    sequence.steps.append(self._step(words, where))
                else:
                    raise ContractError(f"{where}: indented line outside a block")

    def _check(self):
        """Every name a step uses is a parameter, a number or a sequence, where each belongs."""
        for sequence in self.sequences.values():
            names = {name for name, _, _ in sequence.params} | set(self.constants)
            lists = {name for name, _, is_list in sequence.params if is_list}
            for step in sequence.steps:
                expressions = [getattr(step, field) for field in ("port", "value", "some", "mask", "ready")
                               if getattr(step, field, None)]
                expressions += getattr(step, "args", [])
                for token in (token for expression in expressions for token in expression):
                    if re.fullmatch(r"[A-Za-z_]\w*", token) and token not in names:
                        raise ContractError(f"{step.where}: unknown name {token}")
                if step.kind == "do" and step.name not in self.sequences:
                    raise ContractError(f"{step.where}: unknown sequence {step.name}")
                if step.kind == "poll" and step.after and step.after not in lists:
                    raise ContractError(f"{step.where}: {step.after} is not a list parameter")

    def _define(self, name, value, where):
        if name in self.constants:
            raise ContractError(f"{where}: {name} defined twice")
        self.constants[name] = value

    @staticmethod
    def _param(word):
        if word.endswith("..."):
            return word[:-3], None, True
        name, _, default = word.partition("=")
        return name, tokens(default, name) if default else None, False

    def _step(self, words, where):
        kind, rest = words[0], words[1:]
        if kind == "out" and len(rest) == 2:
            return Step("out", where, port=tokens(rest[0], where), value=tokens(rest[1], where))
        if kind == "in" and rest and len(rest) in (2, 3):
            if rest[1] == "some" and len(rest) == 3:
                return Step("in", where, port=tokens(rest[0], where), value=None, some=tokens(rest[2], where))
            if len(rest) == 2:
                return Step("in", where, port=tokens(rest[0], where), value=tokens(rest[1], where), some=None)
        if kind == "poll" and len(rest) >= 2:
            options = dict(zip(rest[2::2], rest[3::2]))
            if len(rest) % 2 == 0 and set(options) <= {"ready", "after"}:
                ready = options.get("ready")
                return Step("poll", where, port=tokens(rest[0], where), mask=tokens(rest[1], where),
                            ready=tokens(ready, where) if ready else None, after=options.get("after"))
        if kind == "do" and rest:
            return Step("do", where, name=rest[0], args=[tokens(arg, where) for arg in rest[1:]])
        raise ContractError(f"{where}: unknown step {' '.join(words)!r}")

    # --- Values, for the checker ---

    def value(self, expression, names):
        """An expression's value, its names looked up in names and then in the constants."""
        tree = ast.parse(" ".join(expression), mode="eval").body

        def walk(node):
            if isinstance(node, ast.Constant) and isinstance(node.value, int):
                return node.value
            if isinstance(node, ast.Name):
                if node.id in names:
                    return names[node.id]
                if node.id in self.constants:
                    return self.constants[node.id]
                raise ContractError(f"unknown name {node.id}")
            if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Invert):
                return ~walk(node.operand)
            if isinstance(node, ast.BinOp) and type(node.op) in OPERATORS:
                return OPERATORS[type(node.op)](walk(node.left), walk(node.right))
            raise ContractError(f"cannot evaluate {' '.join(expression)}")
        return walk(tree)

    def expand(self, name, *args, **named):
        """The sequence's accesses for these arguments: tuples ("out", port, value),
        ("in", port, value), ("in-some", port, mask), ("poll", port, mask)."""
        sequence = self.sequences[name]
        bound = {}
        values = list(args)
        for param, default, is_list in sequence.params:
            if values:
                bound[param] = values.pop(0)
            elif param in named:
                bound[param] = named.pop(param)
            elif is_list:
                bound[param] = []
            elif default is not None:
                bound[param] = self.value(default, {})
            else:
                raise ContractError(f"{name}: no value for {param}")
        if values or named:
            raise ContractError(f"{name}: too many arguments")
        found = []
        for step in sequence.steps:
            if step.kind == "do":
                found += self.expand(step.name, *[self.value(arg, bound) for arg in step.args])
                continue
            port = self.value(step.port, bound) & 0xFFFF
            if step.kind == "out":
                found.append(("out", port, self.value(step.value, bound) & 0xFF))
            elif step.kind == "poll":
                found.append(("poll", port, self.value(step.mask, bound) & 0xFF))
            elif step.some is not None:
                found.append(("in-some", port, self.value(step.some, bound) & 0xFF))
            else:
                found.append(("in", port, self.value(step.value, bound) & 0xFF))
        return found


# --- The C++ header ---

def camel(name):
    """UPPER_SNAKE or lower_snake as UpperCamel; a part that starts with a digit stays upper case (LCR_8N1: Lcr8N1)."""
    return "".join(part.upper() if part[:1].isdigit() else part.capitalize() for part in name.split("_"))


def cpp_expression(contract, expression, params, register_group):
    shown = []
    for token in expression:
        if token in params:
            shown.append(camel(token))
        elif token in register_group:
            shown.append(f"static_cast<UINT32>({register_group[token]}::{camel(token)})")
        elif token in contract.constants:
            shown.append(f"static_cast<UINT32>(Contract::{camel(token)})")
        elif re.fullmatch(r"0x[0-9A-Fa-f]+|\d+|<<|>>|[-+|&~()]", token):
            shown.append(token)
        else:
            raise ContractError(f"unknown name {token}")
    return " ".join(shown)


def cpp_header(contract):
    register_group = {name: group for group, rows in contract.registers.items() for name, _ in rows}
    out = ["// SPDX-License-Identifier: MIT",
           "// Written by Host/Contract/port_contract.py from Host/Contract/PortContract.txt: change that file, not this one.",
           "#pragma once", "", '#include "PortAccess.h"', "", "#include <vector>", "",
           "namespace Contract {", "",
           "// A poll: reads of Port until every bit of Mask is set.",
           "struct Poll {", "  UINT16 Port;", "  UINT8 Mask;", "};", ""]
    for group, rows in contract.registers.items():
        out.append(f"enum class {group} : UINT16 {{")
        out += [f"  {camel(name)} = {offset}," for name, offset in rows]
        out += ["};", f"constexpr UINT16 operator+(UINT16 Base, {group} Register) {{",
                "  return static_cast<UINT16>(Base + static_cast<UINT16>(Register));", "}", ""]
    for name, value in contract.constants.items():
        if name not in register_group:
            kind = "UINT16" if name in contract.ports else "UINT8" if value <= 0xFF else "UINT32"
            out.append(f"inline constexpr {kind} {camel(name)} = 0x{value:X};")
    out.append("")
    for sequence in contract.sequences.values():
        params = {param for param, _, _ in sequence.params}
        signature = []
        for param, default, is_list in sequence.params:
            if is_list:
                signature.append(f"const std::vector<UINT8> &{camel(param)} = {{}}")
            else:
                tail = f" = {cpp_expression(contract, default, params, register_group)}" if default else ""
                signature.append(f"UINT32 {camel(param)}{tail}")
        out.append(f"inline Trace {camel(sequence.name)}({', '.join(signature)}) {{")
        out.append("  Trace Accesses;")
        for step in sequence.steps:
            def value(tokens, kind="UINT8"):
                return f"static_cast<{kind}>({cpp_expression(contract, tokens, params, register_group)})"
            if step.kind == "do":
                args = ", ".join(cpp_expression(contract, arg, params, register_group) for arg in step.args)
                out += [f"  for (const PortAccess &Each : {camel(step.name)}({args})) {{",
                        "    Accesses.push_back(Each);", "  }"]
                continue
            port = value(step.port, "UINT16")
            if step.kind == "out":
                out.append(f"  Accesses.push_back(Out8({port}, {value(step.value)}));")
            elif step.kind == "poll":
                if step.after:
                    out += [f"  for (const UINT8 Each : {camel(step.after)}) {{",
                            f"    Accesses.push_back(In8({port}, Each));", "  }"]
                ready = f", {value(step.ready)}" if step.ready else ""
                out.append(f"  Accesses.push_back(In8({port}{ready}));")
            elif step.some is not None:  # on the host, the device's answer is the test's to set
                out.append(f"  Accesses.push_back(In8({port}));")
            else:
                out.append(f"  Accesses.push_back(In8({port}, {value(step.value)}));")
        out += ["  return Accesses;", "}", ""]
        polls = [step for step in sequence.steps if step.kind == "poll"]
        if polls:
            # The masks too, so that the host tests hold the driver's waits to them.
            scalars = [part for part, (_, _, is_list) in zip(signature, sequence.params) if not is_list]
            out.append(f"inline std::vector<Poll> {camel(sequence.name)}Polls({', '.join(scalars)}) {{")
            out.append("  return {" + ", ".join(
                f"{{static_cast<UINT16>({cpp_expression(contract, step.port, params, register_group)}), "
                f"static_cast<UINT8>({cpp_expression(contract, step.mask, params, register_group)})}}"
                for step in polls) + "};")
            out += ["}", ""]
    out.append("}  // namespace Contract")
    return "\n".join(out) + "\n"


# --- The C header: the numbers only, as macros, so that freestanding C and C++ can use them ---

def c_header(contract):
    register_group = {name: group for group, rows in contract.registers.items() for name, _ in rows}
    out = ["// SPDX-License-Identifier: MIT",
           "// Written by Host/Contract/port_contract.py from Host/Contract/PortContract.txt: change that file, not this one.",
           "#pragma once", ""]
    for name, value in contract.constants.items():
        group = register_group.get(name)
        if group:  # an offset from the group's base
            out.append(f"#define CONTRACT_{group.upper()}_{name} {value}")
        else:
            out.append(f"#define CONTRACT_{name} 0x{value:X}")
    return "\n".join(out) + "\n"


def values(contract, names):
    """The named numbers in hex on one line, for the shell scripts."""
    for name in names:
        if name not in contract.constants:
            raise ContractError(f"no number named {name}")
    return " ".join(f"0x{contract.constants[name]:X}" for name in names) + "\n"


def main(arguments):
    if arguments[:1] == ["--values"] and len(arguments) > 1:
        form, target = (lambda contract: values(contract, arguments[1:])), None
    elif arguments[:1] == ["--c"] and len(arguments) == 2:
        form, target = c_header, arguments[1]
    elif len(arguments) == 1 and not arguments[0].startswith("-"):
        form, target = cpp_header, arguments[0]
    else:
        print("usage: port_contract.py [--c] OUTPUT.h | --values NAME...", file=sys.stderr)
        return 2
    try:
        text = form(Contract())
    except (ContractError, OSError, ValueError, SyntaxError) as error:
        message = str(error)
        print(message if message.startswith(PATH) else f"{PATH}: {message}", file=sys.stderr)
        return 1
    if target is None:
        sys.stdout.write(text)
        return 0
    temporary = f"{target}.tmp"
    with open(temporary, "w") as file:
        file.write(text)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
