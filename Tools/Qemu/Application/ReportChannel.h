// SPDX-License-Identifier: MIT
// The test applications' own channel: text lines on the debug console at the report port, which the
// firmware leaves silent and QEMU captures to a file. Never the UARTs: those carry the driver.
#pragma once

#include <Uefi/UefiBaseTypes.h>

// One line, formatted as AsciiSPrint does; a line feed is added.
VOID EFIAPI Report(const CHAR8 *Format, ...);

// Names the checks that follow: "ok <section>: <name>".
VOID Section(const CHAR8 *Name);

// "ok <name>" or "not ok <name>: <detail>"; returns Passed.
bool Check(bool Passed, const CHAR8 *Name);
bool CheckEqual(const CHAR8 *Name, UINT64 Actual, UINT64 Expected);
bool CheckString(const CHAR8 *Name, const CHAR16 *Actual, const CHAR16 *Expected);

UINTN FailureCount();
