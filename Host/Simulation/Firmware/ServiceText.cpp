// SPDX-License-Identifier: MIT
// Readable forms of the values that appear in service calls.
#include "Firmware/SimFirmwareImpl.h"

#include <PrintLib/StatusNames.h>

#include <cstdio>

namespace Sim {

namespace {

// Statuses the driver never meets, so its image names none of them; the simulated firmware and a
// board run may still return them.
constexpr NamedStatus HostOnlyNames[] = {
    {EFI_BAD_BUFFER_SIZE, "Bad Buffer Size"},
    {EFI_WRITE_PROTECTED, "Write Protected"},
    {EFI_NOT_STARTED, "Not Started"},
};

}  // namespace

// Prints the usual 8-4-4-4-12 grouping in upper case with leading zeros kept, so a Data1 of 0x1F
// becomes 0000001F. The result is 36 characters, which with the terminator fits the 40-byte
// buffer.
std::string FormatGuid(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4],
                Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

std::vector<std::pair<EFI_STATUS, std::string>> NamedStatuses() {
  std::vector<std::pair<EFI_STATUS, std::string>> Named;
  for (const NamedStatus &Entry : StatusNames) {
    Named.emplace_back(Entry.Status, Entry.Name);
  }
  // Same order as the search in StatusText, so for a status in both tables the first entry listed
  // is also the one printed.
  for (const NamedStatus &Entry : HostOnlyNames) {
    Named.emplace_back(Entry.Status, Entry.Name);
  }
  return Named;
}

std::string StatusText(EFI_STATUS Status) {
  for (const NamedStatus &Entry : StatusNames) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  for (const NamedStatus &Entry : HostOnlyNames) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  char Text[24];
  // At most "0x", 16 digits and the terminator, 19 bytes in all. The cast makes the argument match
  // %llX whatever integer type EFI_STATUS is.
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

std::string MemoryTypeText(EFI_MEMORY_TYPE Type) {
  static constexpr const char *Names[] = {
      "EfiReservedMemoryType",  "EfiLoaderCode",          "EfiLoaderData",          "EfiBootServicesCode",
      "EfiBootServicesData",    "EfiRuntimeServicesCode", "EfiRuntimeServicesData", "EfiConventionalMemory",
  };
  // The enumerator's value is the index, so Names must keep the order of EFI_MEMORY_TYPE without
  // gaps. Type 4 gives "EfiBootServicesData"; type 8 is past the eight names and gives "memory
  // type 8".
  if (Type < sizeof(Names) / sizeof(Names[0])) {
    return Names[Type];
  }
  return "memory type " + std::to_string(static_cast<UINT32>(Type));
}

std::string AddressText(const void *Address) {
  // Handled apart because the text %p prints for a null pointer differs between C libraries.
  if (Address == nullptr) {
    return "null";
  }
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%p", Address);
  return Text;
}

}  // namespace Sim
