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

// Vets an output path and then replaces the file there. CheckOutputFile only inspects, so it can
// refuse a path before any work is done. WriteWholeFile fills a temporary file in the target's own
// directory and renames it over the target, which leaves the old contents in place until that last
// step. Both answer with a string that is empty on success and otherwise gives the reason.
bool WriteAll(int File, const std::string &Text) {
  for (size_t Done = 0; Done < Text.size();) {
    const ssize_t Count = write(File, Text.data() + Done, Text.size() - Done);
    if (Count <= 0) {
      return false;
    }
    Done += static_cast<size_t>(Count);
  }
  return true;
}

// Device and inode together identify a file, so another spelling, a symbolic link or a hard link
// still matches.
bool SameFile(const struct stat &A, const struct stat &B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

}  // namespace

std::string CheckOutputFile(const std::string &What, const std::string &Path, const std::vector<NamedInput> &Inputs) {
  const std::string Named = "the " + What + " " + Path;
  if (Path == "-") {
    return "the " + What + " cannot be standard output: name a file";
  }
  struct stat Target {};
  const bool Exists = ::stat(Path.c_str(), &Target) == 0;
  struct stat Link {};
  if ((!Path.empty() && Path.back() == '/') || (Exists && S_ISDIR(Target.st_mode))) {
    return Named + " is a directory";
  }
  // stat follows links and lstat does not: if only lstat succeeds, the path is a link that leads
  // nowhere, and it is refused too.
  if ((Exists && !S_ISREG(Target.st_mode)) || (!Exists && ::lstat(Path.c_str(), &Link) == 0)) {
    return Named + " exists and is not a regular file";
  }
  if (!Exists) {
    return "";
  }
  struct stat Input {};
  if (::fstat(STDIN_FILENO, &Input) == 0 && S_ISREG(Input.st_mode) && SameFile(Input, Target)) {
    return Named + " would replace standard input";
  }
  for (const NamedInput &Each : Inputs) {
    if (::stat(Each.Path.c_str(), &Input) == 0 && SameFile(Input, Target)) {
      return Named + " would replace the " + Each.What + " " + Each.Path;
    }
  }
  return "";
}

std::string WriteWholeFile(const std::string &Path, const std::string &Text) {
  std::error_code Failure;
  // A file is replaced whole, also through a symbolic link, by a copy written beside it under a
  // short name, so that any name the file system takes for the file fits the copy too.
  std::string Target = Path;
  struct stat Old {};
  const bool Replacing = ::stat(Path.c_str(), &Old) == 0;
  if (Replacing) {
    if (S_ISDIR(Old.st_mode)) {
      return std::strerror(EISDIR);
    }
    // rename would replace the link itself, so the link is resolved first and its target is
    // replaced.
    const std::filesystem::path Real = std::filesystem::canonical(Path, Failure);
    Target = Failure ? Path : Real.string();
  }
  const std::filesystem::path Directory = std::filesystem::path(Target).parent_path();
  std::string Temporary = (Directory.empty() ? std::string(".tmp-XXXXXX") : (Directory / ".tmp-XXXXXX").string());
  const int File = mkstemp(Temporary.data());
  if (File < 0) {
    return std::strerror(errno);
  }
  // The mask can only be read by setting it, hence the second call to restore it. mkstemp creates
  // a private file, so the mode has to be set: a mask of 022 gives a new file 0644.
  const mode_t Mask = umask(0);
  umask(Mask);
  const mode_t Mode = Replacing ? (Old.st_mode & 07777) : (0666 & ~Mask);
  int Error = fchmod(File, Mode) == 0 && WriteAll(File, Text) ? 0 : errno;
  if (close(File) != 0 && Error == 0) {
    Error = errno;
  }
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
