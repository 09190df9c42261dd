# SPDX-License-Identifier: MIT
"""The reader's outputs for code outside the host build: the C header the freestanding EFI
applications include, and the numbers the shell scripts ask for by name."""
import os
import subprocess
import sys
import tempfile
import unittest

from Host.Contract import port_contract

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# What the applications take from the header, as the PC and the contract's users place them.
CHECK = """#include "PortContractValues.h"
#include "PortContractValues.h"
#ifdef __cplusplus
#define CHECK(condition) static_assert(condition, #condition)
#else
#define CHECK(condition) _Static_assert(condition, #condition)
#endif
CHECK(CONTRACT_PRIMARY == 0x3F8);
CHECK(CONTRACT_SECONDARY == 0x2F8);
CHECK(CONTRACT_CMOS_INDEX == 0x70 && CONTRACT_CMOS_DATA == 0x71);
CHECK(CONTRACT_CMOS_ERROR_LEVEL == 0x7A && CONTRACT_CMOS_SERIAL_SETTINGS == 0x6F);
CHECK(CONTRACT_UART_THR == 0 && CONTRACT_UART_DLM == 1 && CONTRACT_UART_FCR == 2 && CONTRACT_UART_LCR == 3);
CHECK(CONTRACT_DLAB == 0x80);
CHECK(CONTRACT_REPORT_PORT == 0x402 && CONTRACT_TRACE_MARKER_PORT == 0x80);
CHECK(CONTRACT_LOOP_ENTER == 0x4C6F6F70);
"""


def tool(*arguments):
    return subprocess.run([sys.executable, "-B", "-m", "Host.Contract.port_contract", *arguments], cwd=ROOT,
                          capture_output=True, text=True)


class CHeader(unittest.TestCase):
    def test_compiles_freestanding_as_c_and_cxx_with_the_contracts_numbers(self):
        with tempfile.TemporaryDirectory() as work:
            self.assertEqual(tool("--c", os.path.join(work, "PortContractValues.h")).returncode, 0)
            source = os.path.join(work, "check.c")
            with open(source, "w") as file:
                file.write(CHECK)
            for compiler, language in (("gcc", ["-x", "c", "-std=c11"]), ("g++", ["-x", "c++", "-std=c++20"])):
                with self.subTest(compiler=compiler):
                    run = subprocess.run([compiler, *language, "-ffreestanding", "-nostdinc", "-fsyntax-only",
                                          "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-I", work, source],
                                         capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stderr)


class Values(unittest.TestCase):
    def test_the_named_numbers_in_the_order_asked(self):
        run = tool("--values", "POST_CODE_PORT", "REPORT_PORT", "SECONDARY", "LCR")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "0xCB0 0x402 0x2F8 0x3\n", ""))

    def test_an_unknown_name_is_one_line_naming_the_contract_and_nothing_on_stdout(self):
        run = tool("--values", "PRIMARY", "NO_SUCH_PORT")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(run.stderr, f"{port_contract.PATH}: no number named NO_SUCH_PORT\n")

    def test_a_wrong_command_line_is_the_usage(self):
        for arguments in ([], ["--values"], ["--c"], ["a.h", "b.h"], ["--c", "a.h", "b.h"]):
            with self.subTest(arguments=arguments):
                run = tool(*arguments)
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertIn("usage:", run.stderr)


if __name__ == "__main__":
    unittest.main()
