// SPDX-License-Identifier: MIT
#include "FirmwareFileOrigin.h"

#include <Guid/JorvNmiButtonDxeFile.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FirmwareProtocols.h"
#include "ReportChannel.h"

// Tests where a loaded image came from by walking two device paths. The image's loaded-image
// protocol supplies both: FilePath must be a single firmware-file node followed by the end node,
// and DeviceHandle leads to a second path whose last node must name a firmware volume. The small
// node helpers do the parsing, and each result goes out through the report channel. A failed
// protocol lookup ends the checks early, while a wrong FilePath is reported and the volume is
// still examined.
const EFI_GUID DriverFileGuid = JORV_NMI_BUTTON_DXE_FILE_GUID;

namespace {

inline constexpr EFI_GUID DevicePathProtocolGuid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// Device-path nodes: a type, a subtype and the node's length in bytes, header included.
struct DevicePathNode {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};
struct FirmwareGuidNode {  // a firmware file or a firmware volume, named by GUID
  DevicePathNode Header;
  EFI_GUID Name;
};
// A 4-byte header plus a 16-byte GUID, without padding: IsGuidNode accepts just this length, and
// the casts to FirmwareGuidNode rely on it.
static_assert(sizeof(FirmwareGuidNode) == 20);
inline constexpr UINT8 MediaDevicePath = 0x04, FirmwareFileSubType = 0x06, FirmwareVolumeSubType = 0x07;
inline constexpr UINT8 EndDevicePath = 0x7F, EndEntireSubType = 0xFF;

// Low byte first: 0x14, 0x00 gives 20.
UINT16 NodeLength(const DevicePathNode *Node) { return UINT16(Node->Length[0] | (Node->Length[1] << 8)); }

bool IsEnd(const DevicePathNode *Node) {
  return Node->Type == EndDevicePath && Node->SubType == EndEntireSubType && NodeLength(Node) == 4;
}

// Trusts the stored length, so callers check it first; a length of 0 would return the same node
// again.
const DevicePathNode *Next(const DevicePathNode *Node) {
  return reinterpret_cast<const DevicePathNode *>(reinterpret_cast<const UINT8 *>(Node) + NodeLength(Node));
}

bool IsGuidNode(const DevicePathNode *Node, UINT8 SubType) {
  return Node->Type == MediaDevicePath && Node->SubType == SubType && NodeLength(Node) == sizeof(FirmwareGuidNode);
}

// The last node before the end of a path, or null for a malformed or empty one.
const DevicePathNode *LastNode(const DevicePathNode *Node) {
  const DevicePathNode *Last = nullptr;
  // The bound stops the walk on a path without an end node. 32 nodes followed by an end node still
  // pass, because the end is tested again after the loop.
  for (UINTN Count = 0; Count < 32 && !IsEnd(Node); ++Count) {
    // A node shorter than its own header would stall the walk or land inside the header.
    if (NodeLength(Node) < sizeof(DevicePathNode)) {
      return nullptr;
    }
    Last = Node;
    Node = Next(Node);
  }
  return IsEnd(Node) ? Last : nullptr;
}

// "<Label> XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", the GUID as the checker writes it.
VOID ReportGuid(const CHAR8 *Label, const EFI_GUID &Guid) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Guid);
  // Data1 to Data3 are little-endian, Data4 is a byte string.
  constexpr UINT8 Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  CHAR8 Text[37] = {};
  UINTN Out = 0;
  // Index 0 takes byte 3, the top byte of Data1, so 0x09576E91 prints as 09576E91. 32 digits and 4
  // dashes fill 36 characters, and the last element stays the terminator.
  for (UINTN Index = 0; Index < 16; ++Index) {
    if (Index == 4 || Index == 6 || Index == 8 || Index == 10) {
      Text[Out++] = '-';
    }
    Text[Out++] = "0123456789ABCDEF"[Bytes[Order[Index]] >> 4];
    Text[Out++] = "0123456789ABCDEF"[Bytes[Order[Index]] & 0xF];
  }
  Report("%a %a", Label, Text);
}

}  // namespace

VOID CheckStartedFromFirmwareFile(EFI_HANDLE Image) {
  LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!CheckEqual("the image handle carries a loaded image",
                  gBS->HandleProtocol(Image, &LoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)),
                  EFI_SUCCESS)) {
    return;
  }
  const auto *File = reinterpret_cast<const DevicePathNode *>(Loaded->FilePath);
  // The order matters: IsGuidNode has confirmed a 20-byte node before Next steps over it.
  const bool FileNode = File != nullptr && IsGuidNode(File, FirmwareFileSubType) && IsEnd(Next(File));
  Check(FileNode, "its FilePath is one firmware-file node");
  if (FileNode) {
    Check(CompareGuid(&reinterpret_cast<const FirmwareGuidNode *>(File)->Name, &DriverFileGuid),
          "the node names the driver's file GUID");
  }

  VOID *DevicePath = nullptr;
  if (!CheckEqual("its device has a device path",
                  gBS->HandleProtocol(Loaded->DeviceHandle, &DevicePathProtocolGuid, &DevicePath), EFI_SUCCESS)) {
    return;
  }
  const DevicePathNode *Volume = LastNode(static_cast<const DevicePathNode *>(DevicePath));
  if (!Check(Volume != nullptr && IsGuidNode(Volume, FirmwareVolumeSubType),
             "the device path ends in a firmware-volume node")) {
    return;
  }
  ReportGuid("volume", reinterpret_cast<const FirmwareGuidNode *>(Volume)->Name);
}
