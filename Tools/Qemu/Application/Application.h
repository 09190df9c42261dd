// SPDX-License-Identifier: MIT
// The frame of an EFI application under OVMF: the entry point sets up the service tables, runs
// the one scenario the application is built for, reports its end on the report channel and
// powers the machine off.
#pragma once

#include <Uefi/UefiTables.h>

extern const CHAR8 ScenarioName[];
VOID RunScenario(EFI_HANDLE ApplicationImage);

// The end line, once; a scenario whose last act does not return reports it before that act.
VOID ReportScenarioEnd();
