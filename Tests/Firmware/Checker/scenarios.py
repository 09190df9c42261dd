# SPDX-License-Identifier: MIT
"""What each boot must show on the lines and in the trace; the presets are those the scenario
applications make (Tests/Firmware/Scenarios)."""
from .contract import (CONTRACT, PRIMARY, SECONDARY, assertion, assertion_line, cmos_read, error_level_lookup,
                      superio_routing, uart_probe, uart_program)

NO_SUPER_IO = 0xFF   # q35 has no Super I/O: its data port floats high, so both devices count as inactive


def assertion_site(source_root, path, needle, expression):
    """File name and line of the assertion whose source line holds needle."""
    with open(f"{source_root}/{path}") as source:
        lines = [number for number, text in enumerate(source, 1) if needle in text]
    if len(lines) != 1:
        raise LookupError(f"{path}: expected one line with {needle!r}, found {len(lines)}")
    return path.rsplit("/", 1)[-1], lines[0], expression


def start_up(error_level, serial_settings, primary, secondary, selected_divisor):
    """Slot 1's CMOS lookup, then routing, the baud byte and each UART; a port is (LCR, divisor)
    before the start, programmed unless it already runs 8N1 at the selected divisor."""
    sequence = error_level_lookup(error_level) + superio_routing(NO_SUPER_IO, NO_SUPER_IO)
    sequence += cmos_read(CONTRACT.constants["CMOS_SERIAL_SETTINGS"], serial_settings)
    for base, (lcr, divisor) in ((PRIMARY, primary), (SECONDARY, secondary)):
        sequence += uart_probe(base, lcr, divisor)
        if (lcr & 0x3F) != 0x03 or divisor != selected_divisor:
            sequence += uart_program(base, selected_divisor)
    return sequence


def startup_and_use(source_root):
    not_found = assertion_site(source_root, "Driver/Library/JorvRegisterPostMessageDxeLib/JorvRegisterPostMessageDxeLib.cpp",
                               "ASSERT(IsMessageFound)", "IsMessageFound")
    installed = assertion_site(source_root, "Driver/Features/JorvNmiButtonDxe/JorvNmiButtonDxe.cpp",
                               '"&gJorvNmiButtonProtocolGuid already installed in database"',
                               "&gJorvNmiButtonProtocolGuid already installed in database")
    level = [0x01, 0x02, 0x03, 0x84]
    return {
        "windows": {
            # The primary's format differs (8E1), the secondary's divisor (115200): both programmed.
            "first start": start_up(level, 0xFC, (0x1B, 6), (0x03, 1), 6),
            "protocol calls": [],
            "no POST-message service": [],
            "type-5 entry": [],
            "type-2 entry, first of two with its ID": [],
            "entry with empty strings": [],
            "unknown ID": assertion(not_found),
            # The primary at divisor 12 is programmed; the secondary (DLAB left set) only probed.
            "second start": start_up(level, 0xFC, (0x03, 12), (0x83, 6), 6) + assertion(installed),
            "type-2 entry through the second copy": [],
        },
        "serial": assertion_line(*not_found) + assertion_line(*installed),
        "port-cb0": b"\xD2\xD2",
    }


def failing_installation(source_root):
    return {
        # Both ports already run as selected (57600): probed only. Nothing is reported.
        "windows": {"failing start": start_up([0, 0, 0, 0], 0x02, (0x03, 2), (0x03, 2), 2)},
        "serial": b"",
        "port-cb0": b"",
    }


def not_found_site(source_root):
    return assertion_site(source_root, "Driver/Library/JorvRegisterPostMessageDxeLib/JorvRegisterPostMessageDxeLib.cpp",
                          "ASSERT(IsMessageFound)", "IsMessageFound")


def assert_continue(source_root):
    """The assert-continue build: the same line and code as the default build, then the call returns."""
    not_found = not_found_site(source_root)
    return {
        "windows": {
            "start": start_up([0, 0, 0, 0], 0x00, (0x03, 1), (0x03, 1), 1),
            "unknown ID": assertion(not_found),
            "type-2 entry, first of two with its ID": [],
        },
        "serial": assertion_line(*not_found),
        "port-cb0": b"\xD2",
    }


def exception_dump(source_root):
    """The default build with no debugger: after the line and the code, the firmware's exception
    report follows on COM1 only, and maps back to the line of DebugAssert that stops."""
    not_found = not_found_site(source_root)
    return {
        "windows": {"start": start_up([0, 0, 0, 0], 0x00, (0x03, 1), (0x03, 1), 1)},
        "serial": assertion_line(*not_found),
        "com1-then": b"!!!! X64 Exception Type - 03(#BP - Breakpoint)",
        "port-cb0": b"\xD2",
        "symbolize": {"image": "JorvNmiButtonDxe",
                      "frame": ("DebugAssert",) + source_site(source_root, "Driver/Library/BaseDebugLibSerialPort/DebugLib.cpp",
                                                              "CpuBreakpoint();", after="VOID DebugAssert(")},
    }


def source_site(source_root, path, needle, after):
    """Path and line of the first line holding needle after the line that starts with after."""
    with open(f"{source_root}/{path}") as source:
        lines = list(enumerate(source, 1))
    start = next(index for index, (_, text) in enumerate(lines) if text.startswith(after))
    return path, next(number for number, text in lines[start:] if needle in text)



# The 16550's state after QEMU's power-on or reset, which no firmware code changes before the
# dispatcher starts the driver: LCR 0x00 (5N1), divisor 12.
UART_AT_RESET = (0x00, 12)


def dispatched(source_root):
    not_found = not_found_site(source_root)
    return {
        "windows": {"known ID": [], "unknown ID": assertion(not_found)},
        "serial": assertion_line(*not_found),
        "port-cb0": b"\xD2",
        # The first boot has CMOS as QEMU starts it (115200 baud, level 0); the second what the
        # application wrote before its reset (0x6F bits 2:1 select 9600, level 0x81020304).
        "starts": [start_up([0x00, 0x00, 0x00, 0x00], 0x00, UART_AT_RESET, UART_AT_RESET, 1),
                   start_up([0x04, 0x03, 0x02, 0x81], 0x06, UART_AT_RESET, UART_AT_RESET, 12)],
    }



def dispatched_release(source_root):
    """The release build dispatched: the same start, then nothing on either line or port 0xCB0,
    and no port access at all for an unknown ID."""
    expected = dispatched(source_root)
    expected.update({"windows": {"known ID": [], "unknown ID": []}, "serial": b"", "port-cb0": b""})
    return expected


SCENARIOS = {"startup-and-use": startup_and_use, "failing-installation": failing_installation,
             "dispatched": dispatched, "dispatched-release": dispatched_release, "assert-continue": assert_continue,
             "exception-dump": exception_dump}

# The firmware tests' boots, the one list of them: (boot, application, expectations, code image,
# build, image). The runner boots each in a machine of its own (Tests/Firmware/run-firmware-tests.sh)
# and the checker holds it to SCENARIOS[expectations]. The code image is None for the stock OVMF_CODE
# the application loads the image into, or the one the runner puts the driver's firmware file into:
# OVMF_CODE itself, and Debian's 2 MB build and a Secure Boot build, which must dispatch it too.
# The build is the one whose firmware file goes in: the shipped clang build (build/uefi), or the
# GCC build (build/uefi-gcc), held to the same checks; the image is the build's image whose file it is.
DEFAULT, RELEASE = "JorvNmiButtonDxe", "JorvNmiButtonDxe-Release"
BOOTS = [
    ("startup-and-use", "StartupAndUse", "startup-and-use", None, "uefi", DEFAULT),
    ("failing-installation", "FailingInstallation", "failing-installation", None, "uefi", DEFAULT),
    ("dispatched", "Dispatched", "dispatched", "OVMF_CODE", "uefi", DEFAULT),
    ("dispatched-2mb", "Dispatched", "dispatched", "/usr/share/OVMF/OVMF_CODE.fd", "uefi", DEFAULT),
    ("dispatched-secure-boot", "Dispatched", "dispatched", "/usr/share/OVMF/OVMF_CODE_4M.secboot.fd", "uefi", DEFAULT),
    ("dispatched-gcc", "Dispatched", "dispatched", "OVMF_CODE", "uefi-gcc", DEFAULT),
    ("dispatched-release", "Dispatched-Release", "dispatched-release", "OVMF_CODE", "uefi", RELEASE),
    ("dispatched-release-gcc", "Dispatched-Release", "dispatched-release", "OVMF_CODE", "uefi-gcc", RELEASE),
    ("assert-continue", "AssertContinue", "assert-continue", None, "uefi", DEFAULT),
    ("exception-dump", "ExceptionDump", "exception-dump", None, "uefi", DEFAULT),
]

if __name__ == "__main__":
    # The runner reads the list: one boot a line.
    for boot, application, expectations, code, build, image in BOOTS:
        if expectations not in SCENARIOS:
            raise SystemExit(f"scenarios.py: boot {boot} names expectations {expectations!r}, which are not written")
        print(boot, application, expectations, code or "-", build, image)
