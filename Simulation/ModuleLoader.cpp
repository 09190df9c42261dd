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

// Loads a host build of the driver as a shared object and runs its entry point against the
// simulated platform. Open copies the file, loads the copy, checks for the two symbols it needs
// and binds the seams, through which the module's port accesses, breakpoints and dead loops reach
// the current SimPlatform. The constructor aborts when Open fails, while Load hands the error
// back. Start may be called once either has succeeded.
[[noreturn]] void Fail(const std::string &Message) {
  std::fprintf(stderr, "LoadedModule: %s\n", Message.c_str());
  std::abort();
}

// Looked up anew on each seam call, so a loaded module follows whichever platform is current at
// that moment.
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

// Static storage keeps the address given to Bind valid for as long as a module may hold it.
constexpr HOST_SEAMS Seams = {SeamPortRead, SeamPortWrite, SeamBreakpoint, SeamDeadLoopPass};

// dlopen hands out the loaded copy again for a path it already has open: every load gets a file of
// its own, so every load gets its own module state.
std::string CopyToTemporaryFile(const std::string &Source) {
  std::ifstream Input(Source, std::ios::binary);
  if (!Input) {
    Fail("cannot read " + Source);
  }
  const char *Directory = std::getenv("TMPDIR");
  std::string Path = std::string(Directory != nullptr && *Directory != '\0' ? Directory : "/tmp") +
                     "/JorvModule-XXXXXX";
  const int File = mkstemp(Path.data());
  if (File < 0) {
    Fail("cannot create a temporary copy of " + Source);
  }
  const std::string Bytes{std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>()};
  size_t Written = 0;
  while (Written < Bytes.size()) {
    const ssize_t Count = write(File, Bytes.data() + Written, Bytes.size() - Written);
    if (Count <= 0) {
      close(File);
      unlink(Path.c_str());
      Fail("cannot write " + Path);
    }
    Written += static_cast<size_t>(Count);
  }
  close(File);
  return Path;
}

}  // namespace

LoadedModule::LoadedModule(const std::string &Variant) {
  Path_ = std::string(JORV_MODULE_DIR) + "/" + Variant + ".so";
  const std::string Copy = CopyToTemporaryFile(Path_);
  Handle_ = dlopen(Copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char *Error = Handle_ == nullptr ? dlerror() : nullptr;
  unlink(Copy.c_str());
  if (Handle_ == nullptr) {
    Fail("cannot load " + Path_ + ": " + (Error != nullptr ? Error : "unknown error"));
  }
  Function<VOID(const HOST_SEAMS *)>("JorvHostSeamsBind")(&Seams);
}

LoadedModule::~LoadedModule() {
  if (Handle_ != nullptr) {
    dlclose(Handle_);
  }
}

void *LoadedModule::Symbol(const char *Name) const {
  // Clears any older error, so that the one read below belongs to this lookup.
  dlerror();
  void *Address = dlsym(Handle_, Name);
  if (Address == nullptr) {
    const char *Error = dlerror();
    Fail(std::string("no symbol ") + Name + " in " + Path_ + (Error != nullptr ? std::string(": ") + Error : ""));
  }
  return Address;
}

// Module state is not reset between calls; a run that needs fresh state needs another
// LoadedModule.
EFI_STATUS LoadedModule::Start(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) const {
  const auto EntryPoint = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Symbol("_ModuleEntryPoint"));
  return EntryPoint(ImageHandle, SystemTable);
}

}  // namespace Sim
