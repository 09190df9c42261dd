// SPDX-License-Identifier: MIT
#include <Library/PrintLib.h>

#include "StatusNames.h"

namespace Formatter {

// Writes into the caller's buffer, keeping one place for the NUL and dropping what does not fit.
class Output {
 public:
  Output(CHAR8 *Buffer, UINTN Size) : Buffer_(Buffer), Room_(Size - 1) {}

  void Put(CHAR8 Character) {
    if (Count_ < Room_) {
      Buffer_[Count_++] = Character;
    }
  }
  void Put(const CHAR8 *Text) {
    while (*Text != '\0' && Count_ < Room_) {
      Buffer_[Count_++] = *Text++;
    }
  }
  UINTN Finish() {
    Buffer_[Count_] = '\0';
    return Count_;
  }

 private:
  CHAR8 *Buffer_;
  UINTN Room_;
  UINTN Count_ = 0;
};

// Every number takes this one path: digits from the least significant up, into a string of their
// own, behind a minus sign when Negative.
static void PutNumber(Output &Out, UINT64 Magnitude, UINT32 Radix, bool Upper, bool Negative) {
  CHAR8 Digits[24];  // 20 decimal digits of a UINT64, a sign and the NUL
  UINTN At = sizeof(Digits) - 1;
  Digits[At] = '\0';
  const CHAR8 Ten = Upper ? 'A' : 'a';
  do {
    const auto Digit = static_cast<CHAR8>(Magnitude % Radix);
    Digits[--At] = static_cast<CHAR8>(Digit < 10 ? '0' + Digit : Ten + (Digit - 10));
    Magnitude /= Radix;
  } while (Magnitude != 0);
  if (Negative) {
    Digits[--At] = '-';
  }
  Out.Put(&Digits[At]);
}

static void PutStatus(Output &Out, EFI_STATUS Status) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    Out.Put(Name);
    return;
  }
  Out.Put("0x");
  PutNumber(Out, Status, 16, true, false);
}

}  // namespace Formatter
using namespace Formatter;

// One pass over the format with a case per conversion; VA_LIST is the build's opaque list type.
// NOLINTNEXTLINE(readability-function-cognitive-complexity,readability-non-const-parameter)
UINTN EFIAPI AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker) {
  if (StartOfBuffer == nullptr || BufferSize == 0 || FormatString == nullptr) {
    return 0;
  }
  Output Out(StartOfBuffer, BufferSize);
  for (const CHAR8 *Format = FormatString; *Format != '\0'; ++Format) {
    if (*Format == '\n' || *Format == '\r') {
      // LF, LF CR and CR LF end a line as CR LF; a lone CR stays a CR.
      const bool Pair = Format[1] == (*Format == '\n' ? '\r' : '\n');
      Out.Put(*Format == '\r' && !Pair ? "\r" : "\r\n");
      Format += Pair ? 1 : 0;
      continue;
    }
    if (*Format != '%') {
      Out.Put(*Format);
      continue;
    }
    ++Format;
    bool Long = false;
    if (*Format == 'l' || *Format == 'L') {
      Long = true;
      ++Format;
    }
    // Every argument occupies a 64-bit slot; 32-bit conversions use its low half.
    switch (*Format) {
      case 'a': {
        const CHAR8 *Text = VA_ARG(Marker, const CHAR8 *);
        Out.Put(Text != nullptr ? Text : "<null string>");
        break;
      }
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const UINT64 Slot = VA_ARG(Marker, UINT64);
        const bool Signed = *Format == 'd';
        UINT64 Value = Long ? Slot : static_cast<UINT32>(Slot);
        if (Signed && !Long) {
          Value = static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(Value)));
        }
        const bool Negative = Signed && static_cast<INT64>(Value) < 0;
        PutNumber(Out, Negative ? 0 - Value : Value, *Format == 'x' || *Format == 'X' ? 16 : 10, *Format == 'X',
                  Negative);
        break;
      }
      case 'r':
        PutStatus(Out, VA_ARG(Marker, EFI_STATUS));
        break;
      case '\0':
        return Out.Finish();
      default:
        // '%%' and anything unknown: the character itself.
        Out.Put(*Format);
        break;
    }
  }
  return Out.Finish();
}

UINTN EFIAPI AsciiSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  const UINTN Count = AsciiVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Count;
}
