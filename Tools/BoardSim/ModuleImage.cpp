/*
 * Loads a driver module built as a shared object and runs its entry point against the simulated
 * platform. Load copies the file under a temporary name, opens the copy, looks up two symbols and
 * binds the seams, and gives an object back only when all of that worked. Start then calls the
 * entry point. From there the module's port accesses, breakpoints and dead-loop passes come back
 * through the seam functions, which look up the current platform on each call, so a platform has
 * to be current while module code runs.
 */
#include "ModuleImage.h"

#include "ModuleSeams/HostSeams.h"
#include "SimPlatform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace BoardSim {

namespace {

Sim::SimPlatform &Platform() {
  Sim::SimPlatform *Current = Sim::SimPlatform::Current();
  if (Current == nullptr) {
    std::abort();  // a module ran outside a board run: a fault of this program
  }
  return *Current;
}

UINT32 SeamPortRead(UINT16 Port, UINT8 Width) { return Platform().Bus.Read(Port, Width); }
VOID SeamPortWrite(UINT16 Port, UINT8 Width, UINT32 Value) { Platform().Bus.Write(Port, Width, Value); }
VOID SeamBreakpoint() { Platform().TakeBreakpoint(); }
VOID SeamDeadLoopPass(volatile UINTN *Index) { Platform().DeadLoopPass(Index); }

constexpr HOST_SEAMS Seams = {SeamPortRead, SeamPortWrite, SeamBreakpoint, SeamDeadLoopPass};

// dlopen hands back a copy it already holds for the same path; a file of its own per load gives
// each load fresh module state.
std::string TemporaryCopy(const std::string &Source, std::string &Error) {
  const char *Directory = std::getenv("TMPDIR");
  std::string Path = std::string(Directory != nullptr && *Directory != '\0' ? Directory : "/tmp") + "/jorv-boardsim-XXXXXX";
  const int File = mkstemp(Path.data());
  if (File < 0) {
    Error = "cannot create a temporary file in " + Path.substr(0, Path.rfind('/'));
    return "";
  }
  // mkstemp has replaced the X's in Path and created the file, which reserves the name. That is
  // why the copy below needs overwrite_existing.
  close(File);
  std::error_code Failure;
  std::filesystem::copy_file(Source, Path, std::filesystem::copy_options::overwrite_existing, Failure);
  if (Failure) {
    unlink(Path.c_str());
    Error = "cannot copy " + Source + ": " + Failure.message();
    return "";
  }
  return Path;
}

}  // namespace

std::unique_ptr<ModuleImage> ModuleImage::Load(const std::string &Path, std::string &Error) {
  std::error_code Failure;
  if (!std::filesystem::is_regular_file(Path, Failure)) {
    Error = "no module at " + Path;
    return nullptr;
  }
  const std::string Copy = TemporaryCopy(Path, Error);
  if (Copy.empty()) {
    return nullptr;
  }
  void *Handle = dlopen(Copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char *Reason = Handle == nullptr ? dlerror() : nullptr;
  // The loaded mapping outlives the file's name, so the copy can go at once, whether or not dlopen
  // worked.
  unlink(Copy.c_str());
  if (Handle == nullptr) {
    Error = "cannot load " + Path + ": " + (Reason != nullptr ? Reason : "unknown error");
    return nullptr;
  }
  auto *Bind = reinterpret_cast<VOID (*)(const HOST_SEAMS *)>(dlsym(Handle, "JorvHostSeamsBind"));
  auto Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(dlsym(Handle, "_ModuleEntryPoint"));
  if (Bind == nullptr || Entry == nullptr) {
    dlclose(Handle);
    Error = Path + " is not a host build of the driver (no JorvHostSeamsBind or _ModuleEntryPoint)";
    return nullptr;
  }
  // Bound before the object exists, so Start cannot reach the entry point with unbound seams.
  Bind(&Seams);
  return std::unique_ptr<ModuleImage>(new ModuleImage(Path, Handle, Entry));
}

ModuleImage::~ModuleImage() { dlclose(Handle_); }

EFI_STATUS ModuleImage::Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) const {
  return Entry_(ImageHandle, SystemTable);
}

}  // namespace BoardSim
