// A fresh copy of a driver module loaded from a file of the program's choosing, its seams bound
// to the current simulated platform. Problems come back as text rather than stopping the program.
#pragma once

#include <Uefi/UefiTables.h>

#include <memory>
#include <string>

namespace BoardSim {

class ModuleImage {
 public:
  // The copy, or nullptr with Error saying why.
  static std::unique_ptr<ModuleImage> Load(const std::string &Path, std::string &Error);
  ~ModuleImage();
  ModuleImage(const ModuleImage &) = delete;
  ModuleImage &operator=(const ModuleImage &) = delete;

  const std::string &Path() const { return Path_; }
  EFI_STATUS Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) const;

 private:
  ModuleImage(std::string Path, void *Handle, EFI_IMAGE_ENTRY_POINT Entry)
      : Path_(std::move(Path)), Handle_(Handle), Entry_(Entry) {}

  std::string Path_;
  void *Handle_;
  EFI_IMAGE_ENTRY_POINT Entry_;
};

}  // namespace BoardSim
