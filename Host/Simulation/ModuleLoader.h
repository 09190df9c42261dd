// SPDX-License-Identifier: MIT
// Loads a fresh copy of a host driver module (a shared object of the host build) with its seams
// bound to the current simulated platform. Each copy has its own module state, exactly as loaded;
// two copies can live side by side, as when firmware loads an image twice.
#pragma once

#include <Uefi/UefiTables.h>

#include <memory>
#include <string>

namespace Sim {

class LoadedModule {
 public:
  // Variant names a build of the module: "JorvNmiButtonDxe" is the image's settings; others are
  // test builds with other settings.
  explicit LoadedModule(const std::string &Variant = "JorvNmiButtonDxe");
  // A copy of the module file at Path; null, with Error saying why, when it cannot be loaded or
  // is not a host build of the driver.
  static std::unique_ptr<LoadedModule> Load(const std::string &Path, std::string &Error);
  ~LoadedModule();
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;

  void *Symbol(const char *Name) const;  // fails the process when missing

  template <typename FUNCTION>
  FUNCTION *Function(const char *Name) const {
    return reinterpret_cast<FUNCTION *>(Symbol(Name));
  }
  template <typename TYPE>
  TYPE *Variable(const char *Name) const {
    return static_cast<TYPE *>(Symbol(Name));
  }

  // The firmware's call of the image's entry point.
  EFI_STATUS Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) const;

 private:
  struct Unopened {};
  explicit LoadedModule(Unopened) {}
  bool Open(const std::string &Path, std::string &Error);

  std::string Path_;
  void *Handle_ = nullptr;
};

}  // namespace Sim

// A module's function by the name its declaration gives: JORV_FN(Module, AsciiSPrint).
#define JORV_FN(Module, Name) ((Module).Function<decltype(::Name)>(#Name))
