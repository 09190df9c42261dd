// SPDX-License-Identifier: MIT
#include "ModuleLoader.h"

#include "ModuleSeams/HostSeams.h"
#include "SimPlatform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace Sim {

namespace {

// Declared noreturn so that callers such as Platform can go on as if the check had passed.
[[noreturn]] void Fail(const std::string &Message) {
  std::fprintf(stderr, "LoadedModule: %s\n", Message.c_str());
  std::abort();
}

// Looked up again at each seam call, not once at binding, so a loaded module follows whichever
// platform is current at that moment.
SimPlatform &Platform() {
  SimPlatform *Current = SimPlatform::Current();
  if (Current == nullptr) {
    Fail("the module reached a seam with no simulated platform current");
  }
  return *Current;
}

UINT32 SeamPortRead(UINT16 Port, UINT8 Width) { return Platform().Bus.Read(Port, Width); }
VOID SeamPortWrite(UINT16 Port, UINT8 Width, UINT32 Value) { Platform().Bus.Write(Port, Width, Value); }
VOID SeamBreakpoint() { Platform().TakeBreakpoint(); }
VOID SeamDeadLoopPass(volatile UINTN *Index) { Platform().DeadLoopPass(Index); }

// The initializers go by position and must follow the member order of HOST_SEAMS. Static storage
// keeps the address given to Bind valid for as long as the program runs.
constexpr HOST_SEAMS Seams = {SeamPortRead, SeamPortWrite, SeamBreakpoint, SeamDeadLoopPass};

// dlopen hands out the loaded copy again for a path it already has open: every load gets a file of
// its own, so every load gets its own module state. Empty, with Error set, on failure.
std::string CopyToTemporaryFile(const std::string &Source, std::string &Error) {
  std::ifstream Input(Source, std::ios::binary);
  if (!Input) {
    Error = "no module at " + Source;
    return "";
  }
  const char *Directory = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp.
  std::string Path = std::string(Directory != nullptr && *Directory != '\0' ? Directory : "/tmp") +
                     "/JorvModule-XXXXXX";
  // mkstemp writes the chosen name over the X's, so from here on Path names the real file.
  const int File = mkstemp(Path.data());
  if (File < 0) {
    Error = "cannot create a temporary copy of " + Source;
    return "";
  }
  const std::string Bytes{std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>()};
  size_t Written = 0;
  // write may accept fewer bytes than asked, so the loop carries on from what was written. On
  // failure the partial file is removed before returning.
  while (Written < Bytes.size()) {
    const ssize_t Count = write(File, Bytes.data() + Written, Bytes.size() - Written);
    if (Count <= 0) {
      close(File);
      unlink(Path.c_str());
      Error = "cannot write " + Path;
      return "";
    }
    Written += static_cast<size_t>(Count);
  }
  close(File);
  return Path;
}

}  // namespace

// Both ways of loading come through here: copy, dlopen, check the two symbols, bind the seams. On
// failure Handle_ may already be set, and the destructor closes it.
bool LoadedModule::Open(const std::string &Path, std::string &Error) {
  Path_ = Path;
  const std::string Copy = CopyToTemporaryFile(Path_, Error);
  if (Copy.empty()) {
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a run. RTLD_LOCAL keeps
  // one load's symbols from satisfying another's.
  Handle_ = dlopen(Copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char *Reason = Handle_ == nullptr ? dlerror() : nullptr;
  // The mapping outlives the file name, so the copy can go at once, whether or not the load
  // worked, and nothing is left behind if the run aborts later.
  unlink(Copy.c_str());
  if (Handle_ == nullptr) {
    Error = "cannot load " + Path_ + ": " + (Reason != nullptr ? Reason : "unknown error");
    return false;
  }
  auto *Bind = reinterpret_cast<VOID (*)(const HOST_SEAMS *)>(dlsym(Handle_, "JorvHostSeamsBind"));
  if (Bind == nullptr || dlsym(Handle_, "_ModuleEntryPoint") == nullptr) {
    Error = Path_ + " is not a host build of the driver (no JorvHostSeamsBind or _ModuleEntryPoint)";
    return false;
  }
  // Must come before the entry point runs, since the driver reaches ports, breakpoints and dead
  // loops through these functions.
  Bind(&Seams);
  return true;
}

// Aborts if the module cannot be opened, whereas Load reports the reason and returns null. A
// Variant of "Debug" names Debug.so in JORV_MODULE_DIR.
LoadedModule::LoadedModule(const std::string &Variant) {
  std::string Error;
  if (!Open(std::string(JORV_MODULE_DIR) + "/" + Variant + ".so", Error)) {
    Fail(Error);
  }
}

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string &Path, std::string &Error) {
  std::unique_ptr<LoadedModule> Module(new LoadedModule(Unopened{}));
  if (!Module->Open(Path, Error)) {
    return nullptr;
  }
  return Module;
}

// Handle_ is null when the copy or dlopen failed. After dlclose, addresses obtained from Symbol
// must not be used.
LoadedModule::~LoadedModule() {
  if (Handle_ != nullptr) {
    dlclose(Handle_);
  }
}

void *LoadedModule::Symbol(const char *Name) const {
  // Clears any earlier error, so the text read after a failed lookup belongs to this lookup. A
  // missing symbol ends the run, so callers need no null check.
  dlerror();
  void *Address = dlsym(Handle_, Name);
  if (Address == nullptr) {
    const char *Error = dlerror();
    Fail(std::string("no symbol ") + Name + " in " + Path_ + (Error != nullptr ? std::string(": ") + Error : ""));
  }
  return Address;
}

// Calls the driver's entry point on the caller's thread and returns its status unchanged.
EFI_STATUS LoadedModule::Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) const {
  const auto EntryPoint = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Symbol("_ModuleEntryPoint"));
  return EntryPoint(ImageHandle, SystemTable);
}

}  // namespace Sim
