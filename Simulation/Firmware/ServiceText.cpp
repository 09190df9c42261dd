// SPDX-License-Identifier: MIT
// Readable forms of the values that appear in service calls.
#include "Firmware/SimFirmwareImpl.h"

#include <cstdio>

namespace Sim {

// The text is 32 hex digits and 4 dashes, 36 characters and a terminator, so 40 bytes are enough.
// Data4 is printed byte by byte, its first two bytes ahead of the last dash.
std::string FormatGuid(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4],
                Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

std::string StatusText(EFI_STATUS Status) {
  struct Named {
    EFI_STATUS Status;
    const char *Text;
  };
  static constexpr Named Names[] = {
      {EFI_SUCCESS, "Success"},
      {EFI_LOAD_ERROR, "Load Error"},
      {EFI_INVALID_PARAMETER, "Invalid Parameter"},
      {EFI_UNSUPPORTED, "Unsupported"},
      {EFI_BAD_BUFFER_SIZE, "Bad Buffer Size"},
      {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
      {EFI_NOT_READY, "Not Ready"},
      {EFI_DEVICE_ERROR, "Device Error"},
      {EFI_WRITE_PROTECTED, "Write Protected"},
      {EFI_OUT_OF_RESOURCES, "Out of Resources"},
      {EFI_NOT_FOUND, "Not Found"},
      {EFI_ACCESS_DENIED, "Access Denied"},
      {EFI_TIMEOUT, "Time Out"},
      {EFI_NOT_STARTED, "Not Started"},
      {EFI_ALREADY_STARTED, "Already Started"},
      {EFI_ABORTED, "Aborted"},
      {EFI_SECURITY_VIOLATION, "Security Violation"},
  };
  for (const Named &Entry : Names) {
    if (Entry.Status == Status) {
      return Entry.Text;
    }
  }
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

std::string MemoryTypeText(EFI_MEMORY_TYPE Type) {
  // Indexed by the enumeration's value, so the order must follow EFI_MEMORY_TYPE: 4 is
  // EfiBootServicesData, 7 is the last name, and 8 comes out as "memory type 8".
  static constexpr const char *Names[] = {
      "EfiReservedMemoryType",  "EfiLoaderCode",          "EfiLoaderData",          "EfiBootServicesCode",
      "EfiBootServicesData",    "EfiRuntimeServicesCode", "EfiRuntimeServicesData", "EfiConventionalMemory",
  };
  if (Type < sizeof(Names) / sizeof(Names[0])) {
    return Names[Type];
  }
  return "memory type " + std::to_string(static_cast<UINT32>(Type));
}

std::string AddressText(const void *Address) {
  // The C library chooses how %p shows a null pointer; a fixed word keeps the texts the same
  // everywhere.
  if (Address == nullptr) {
    return "null";
  }
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%p", Address);
  return Text;
}

}  // namespace Sim
