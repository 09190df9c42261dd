#include <Library/PrintLib.h>

#include "StatusNames.h"

namespace {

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

void PutUnsigned(Output &Out, UINT64 Value, UINT32 Radix, bool Upper) {
  CHAR8 Digits[24];
  UINTN Count = 0;
  const CHAR8 Ten = Upper ? 'A' : 'a';
  do {
    const auto Digit = static_cast<CHAR8>(Value % Radix);
    Digits[Count++] = static_cast<CHAR8>(Digit < 10 ? '0' + Digit : Ten + (Digit - 10));
    Value /= Radix;
  } while (Value != 0);
  while (Count != 0) {
    Out.Put(Digits[--Count]);
  }
}

void PutSigned(Output &Out, INT64 Value) {
  UINT64 Magnitude = static_cast<UINT64>(Value);
  if (Value < 0) {
    Out.Put('-');
    Magnitude = 0 - Magnitude;
  }
  PutUnsigned(Out, Magnitude, 10, false);
}

void PutStatus(Output &Out, EFI_STATUS Status) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    Out.Put(Name);
    return;
  }
  Out.Put("0x");
  PutUnsigned(Out, Status, 16, true);
}

}  // namespace

// One pass over the format with a case per conversion; VA_LIST is the build's opaque list type.
// NOLINTNEXTLINE(readability-function-cognitive-complexity,readability-non-const-parameter)
UINTN EFIAPI AsciiVSPrint(CHAR8 *StartOfBuffer, UINTN BufferSize, const CHAR8 *FormatString, VA_LIST Marker) {
  if (StartOfBuffer == nullptr || BufferSize == 0 || FormatString == nullptr) {
    return 0;
  }
  Output Out(StartOfBuffer, BufferSize);
  for (const CHAR8 *Format = FormatString; *Format != '\0'; ++Format) {
    if (*Format == '\n' || *Format == '\r') {
      const bool LoneCarriageReturn = *Format == '\r' && Format[1] != '\n';
      if ((Format[0] == '\n' && Format[1] == '\r') || (Format[0] == '\r' && Format[1] == '\n')) {
        ++Format;
      }
      if (LoneCarriageReturn) {
        Out.Put('\r');
      } else {
        Out.Put('\r');
        Out.Put('\n');
      }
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
      case 'd': {
        const UINT64 Slot = VA_ARG(Marker, UINT64);
        PutSigned(Out, Long ? static_cast<INT64>(Slot) : static_cast<INT32>(static_cast<UINT32>(Slot)));
        break;
      }
      case 'u': {
        const UINT64 Slot = VA_ARG(Marker, UINT64);
        PutUnsigned(Out, Long ? Slot : static_cast<UINT32>(Slot), 10, false);
        break;
      }
      case 'x':
      case 'X': {
        const UINT64 Slot = VA_ARG(Marker, UINT64);
        PutUnsigned(Out, Long ? Slot : static_cast<UINT32>(Slot), 16, *Format == 'X');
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
