// SPDX-License-Identifier: MIT
#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace BoardSim {

namespace {

bool WriteAll(int File, const std::string &Text) {
  // write may take fewer bytes than asked, so each round resumes at Done; empty text succeeds
  // without a call.
  for (size_t Done = 0; Done < Text.size();) {
    const ssize_t Count = write(File, Text.data() + Done, Text.size() - Done);
    if (Count <= 0) {
      return false;
    }
    Done += static_cast<size_t>(Count);
  }
  return true;
}

}  // namespace

std::string WriteWholeFile(const std::string &Path, const std::string &Text) {
  std::error_code Failure;
  // The error_code overload does not throw; a missing file simply fails the checks below and is
  // created.
  const std::filesystem::file_status Status = std::filesystem::status(Path, Failure);
  if (std::filesystem::is_directory(Status)) {
    return std::strerror(EISDIR);
  }
  // A pipe or a terminal (/dev/stdout, a process substitution) is written as it is.
  if (std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status)) {
    const int File = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (File < 0) {
      return std::strerror(errno);
    }
    const bool Written = WriteAll(File, Text);
    // Saved before close, which may overwrite errno.
    const int Error = errno;
    close(File);
    return Written ? "" : std::strerror(Error);
  }
  // A file is replaced whole, also through a symbolic link, by a copy written beside it.
  std::string Target = Path;
  if (std::filesystem::exists(Status)) {
    // Resolving links first makes the rename replace the file linked to, not the link.
    const std::filesystem::path Real = std::filesystem::canonical(Path, Failure);
    Target = Failure ? Path : Real.string();
  }
  // Same directory means same file system, which rename needs.
  std::string Temporary = Target + ".XXXXXX";
  const int File = mkstemp(Temporary.data());
  if (File < 0) {
    return std::strerror(errno);
  }
  // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
  // owner-only; with mask 022 the fchmod below gives 0644.
  const mode_t Mask = umask(0);
  umask(Mask);
  int Error = fchmod(File, 0666 & ~Mask) == 0 && WriteAll(File, Text) ? 0 : errno;
  // close can report a late write error, but an earlier error is kept.
  if (close(File) != 0 && Error == 0) {
    Error = errno;
  }
  // Comes last, so Target keeps its old contents until the new text is complete.
  if (Error == 0 && std::rename(Temporary.c_str(), Target.c_str()) != 0) {
    Error = errno;
  }
  if (Error != 0) {
    std::remove(Temporary.c_str());
    return std::strerror(Error);
  }
  return "";
}

}  // namespace BoardSim
