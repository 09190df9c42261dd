#include "StatusNames.h"

namespace {

// The statuses the driver can meet, from the services it calls and from its own start-up.
// Names are held inline, so the table needs no relocations.
struct NamedStatus {
  EFI_STATUS Status;
  CHAR8 Name[19];
};

constexpr NamedStatus Names[] = {
    {EFI_SUCCESS, "Success"},
    {EFI_LOAD_ERROR, "Load Error"},
    {EFI_INVALID_PARAMETER, "Invalid Parameter"},
    {EFI_UNSUPPORTED, "Unsupported"},
    {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
    {EFI_NOT_READY, "Not Ready"},
    {EFI_DEVICE_ERROR, "Device Error"},
    {EFI_OUT_OF_RESOURCES, "Out of Resources"},
    {EFI_NOT_FOUND, "Not Found"},
    {EFI_ACCESS_DENIED, "Access Denied"},
    {EFI_TIMEOUT, "Time Out"},
    {EFI_ALREADY_STARTED, "Already Started"},
    {EFI_ABORTED, "Aborted"},
    {EFI_SECURITY_VIOLATION, "Security Violation"},
};

}  // namespace

const CHAR8 *StatusName(EFI_STATUS Status) {
  for (const NamedStatus &Entry : Names) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  return nullptr;
}
