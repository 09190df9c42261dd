// SPDX-License-Identifier: MIT
// The formatter behind AsciiSPrint and AsciiVSPrint, with %a, %d and %r and any buffer size.
//
// Input: a flags byte (bit 0: a null format), the buffer size, then tokens: literal text, line
// ends, and conversions with their values (strings, 64-bit numbers, statuses). The format, every
// %a string and the output buffer sit in heap buffers of exactly their size. The output must be the
// text the rules give, cut to size minus 1 characters and followed by a NUL, with the NUL's index
// as the result.
#include "CheckSupport.h"
#include "FuzzChecks.h"
#include "FuzzInput.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace FuzzChecks {

namespace {

constexpr size_t ArgumentSlots = 16;
constexpr size_t MaxBufferSize = 600;
constexpr size_t MaxFormatLength = 2000;
constexpr UINT8 Untouched = 0xA5;
constexpr const char *LineEnds[] = {"\n", "\r", "\r\n", "\n\r", "\n\n", "\r\r"};

using VSPrintFunction = decltype(&::AsciiVSPrint);

// The list form, reached the way the debug library reaches it: through a started argument list.
UINTN EFIAPI PrintThroughList(VSPrintFunction VSPrint, CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  const UINTN Count = VSPrint(Buffer, BufferSize, Format, Marker);
  VA_END(Marker);
  return Count;
}

struct Conversion {
  char Kind;  // 'a', 'd' or 'r'
  UINT64 Slot;
  std::string Text;  // what the conversion inserts
};

// The formatter's own name for a status, which the rules leave to it; it must read as text.
std::string StatusName(const DriverEntryPoints &Driver, EFI_STATUS Status, std::string &Problem) {
  constexpr UINTN Room = 64;
  CHAR8 Buffer[Room];
  std::memset(Buffer, Untouched, sizeof(Buffer));
  const UINTN Count = Driver.AsciiSPrint(Buffer, Room, "%r", Status);
  if (Count == 0 || Count >= Room - 1 || Buffer[Count] != '\0') {
    Problem = Failure("%r of ", Hex(Status), " gives ", Count, " characters");
    return {};
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Buffer[Index] < 0x20 || Buffer[Index] > 0x7E) {
      Problem = Failure("%r of ", Hex(Status), " gives a character that is not printable");
    }
  }
  return std::string(Buffer, Count);
}

// The rules applied to the format: a line feed, or a pair of line feed and carriage return in
// either order, becomes CR LF; a lone CR stays itself; "%%" is a percent sign; conversions insert
// their text unchanged.
std::string ExpectedText(const std::string &Format, const std::vector<Conversion> &Conversions) {
  std::string Out;
  size_t Next = 0;
  for (size_t At = 0; At < Format.size(); ++At) {
    const char Character = Format[At];
    const char Following = At + 1 < Format.size() ? Format[At + 1] : '\0';
    if (Character == '%') {
      Out += Following == '%' ? std::string("%") : Conversions[Next++].Text;
      ++At;
    } else if (Character == '\n') {
      Out += "\r\n";
      At += Following == '\r' ? 1 : 0;
    } else if (Character == '\r' && Following == '\n') {
      Out += "\r\n";
      ++At;
    } else {
      Out += Character;
    }
  }
  return Out;
}

}  // namespace

std::string CheckFormatter(const DriverEntryPoints &Driver, const UINT8 *Data, size_t Size) {
  FuzzInput In(Data, Size);
  const UINT8 Flags = In.Byte();
  const UINTN BufferSize = In.U16() % MaxBufferSize;

  std::string Format;
  std::vector<Conversion> Conversions;
  std::vector<std::unique_ptr<CHAR8[]>> Strings;
  std::string Problem;
  while (In.Remaining() != 0 && Format.size() < MaxFormatLength) {
    const UINT8 Token = In.Byte();
    switch (Token % 8) {
      case 4: {
        if (Conversions.size() == ArgumentSlots) {
          break;
        }
        const UINT8 Selector = In.Byte();
        if (Selector == 0) {
          Conversions.push_back({'a', 0, "<null string>"});
        } else {
          std::string Text;
          for (const UINT8 Byte : In.Bytes(size_t(Selector % 64))) {
            Text += Byte != 0 ? char(Byte) : 'a';
          }
          auto Copy = std::make_unique<CHAR8[]>(Text.size() + 1);
          std::memcpy(Copy.get(), Text.c_str(), Text.size() + 1);
          Conversions.push_back({'a', reinterpret_cast<UINTN>(Copy.get()), Text});
          Strings.push_back(std::move(Copy));
        }
        Format += "%a";
        break;
      }
      case 5: {
        if (Conversions.size() == ArgumentSlots) {
          break;
        }
        // The value travels in a 64-bit slot of which %d reads the low 32 bits, as a signed int.
        const UINT64 Slot = In.U64();
        Conversions.push_back({'d', Slot, std::to_string(static_cast<INT32>(static_cast<UINT32>(Slot)))});
        Format += "%d";
        break;
      }
      case 6: {
        if (Conversions.size() == ArgumentSlots) {
          break;
        }
        const UINT8 Selector = In.Byte();
        const EFI_STATUS Status = Selector % 4 == 0   ? In.U64()
                                  : Selector % 4 == 1 ? (EFI_STATUS(1) << 63) | EFI_STATUS(Selector >> 2)
                                  : Selector % 4 == 2 ? EFI_STATUS(Selector >> 2)
                                                      : EFI_SUCCESS;
        Conversions.push_back({'r', Status, StatusName(Driver, Status, Problem)});
        FUZZ_REQUIRE(Problem.empty(), Problem);
        Format += "%r";
        break;
      }
      case 7:
        Format += LineEnds[size_t(Token >> 3) % std::size(LineEnds)];
        break;
      default:
        for (const UINT8 Byte : In.Bytes(size_t(Token >> 3) + 1)) {
          if (Byte == '%') {
            Format += "%%";
          } else if (Byte != 0) {
            Format += char(Byte);
          }
        }
        break;
    }
  }

  std::array<UINT64, ArgumentSlots> Slots{};
  for (size_t Index = 0; Index < Conversions.size(); ++Index) {
    Slots[Index] = Conversions[Index].Slot;
  }
  const bool NullFormat = (Flags & 0x01) != 0;
  const auto FormatCopy = std::make_unique<CHAR8[]>(Format.size() + 1);
  std::memcpy(FormatCopy.get(), Format.c_str(), Format.size() + 1);
  const CHAR8 *FormatArgument = NullFormat ? nullptr : FormatCopy.get();
  const std::string Expected = NullFormat ? std::string() : ExpectedText(Format, Conversions);

  for (const bool ThroughList : {false, true}) {
    const char *Form = ThroughList ? "AsciiVSPrint" : "AsciiSPrint";
    const auto Buffer = std::make_unique<CHAR8[]>(BufferSize);
    std::memset(Buffer.get(), Untouched, BufferSize);
    const auto &S = Slots;
    const UINTN Count =
        ThroughList
            ? PrintThroughList(Driver.AsciiVSPrint, Buffer.get(), BufferSize, FormatArgument, S[0], S[1], S[2], S[3],
                               S[4], S[5], S[6], S[7], S[8], S[9], S[10], S[11], S[12], S[13], S[14], S[15])
            : Driver.AsciiSPrint(Buffer.get(), BufferSize, FormatArgument, S[0], S[1], S[2], S[3], S[4], S[5], S[6],
                                 S[7], S[8], S[9], S[10], S[11], S[12], S[13], S[14], S[15]);
    if (NullFormat || BufferSize == 0) {
      // Nothing to write, or no room even for the NUL: nothing is written.
      FUZZ_REQUIRE(Count == 0, Form, " returned ", Count, " for ", NullFormat ? "a null format" : "a buffer of size 0");
      for (UINTN Index = 0; Index < BufferSize; ++Index) {
        FUZZ_REQUIRE(UINT8(Buffer[Index]) == Untouched, Form, " wrote into the buffer for a null format");
      }
      continue;
    }
    const size_t Kept = Expected.size() < BufferSize - 1 ? Expected.size() : BufferSize - 1;
    FUZZ_REQUIRE(Count <= BufferSize - 1, Form, " returned ", Count, " for a buffer of ", BufferSize, " bytes");
    FUZZ_REQUIRE(Buffer[Count] == '\0', Form, " left no NUL at the index it returned, ", Count);
    FUZZ_REQUIRE(Count == Kept, Form, " stored ", Count, " characters, expected ", Kept, " of \"", Expected, "\"");
    FUZZ_REQUIRE(std::memcmp(Buffer.get(), Expected.data(), Kept) == 0, Form, " stored \"",
                 std::string(Buffer.get(), Count), "\", expected \"", Expected.substr(0, Kept), "\"");
  }
  return {};
}

}  // namespace FuzzChecks
