// SPDX-License-Identifier: MIT
// Formats into a sized buffer: at most BufferSize - 1 characters and a NUL, whatever does not fit
// is dropped. A line feed of the format (or an LF CR / CR LF pair) is written as CR LF; text
// inserted by conversions is copied unchanged. Conversions: %a (ASCII string, "<null string>" for
// null), %d and %u (32-bit, or 64-bit with l/L), %x and %X (hex, same widths), %r (EFI_STATUS by
// name), %% . Returns the number of characters stored, without the NUL.
#pragma once

#include <Uefi/UefiBaseTypes.h>

extern "C" {
UINTN EFIAPI AsciiSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...);
UINTN EFIAPI AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker);
}
