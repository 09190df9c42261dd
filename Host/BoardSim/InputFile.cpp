// SPDX-License-Identifier: MIT
#include "InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoardSim {

namespace {

const char *KindOf(mode_t Mode) {
  return S_ISDIR(Mode)    ? "a directory"
         : S_ISCHR(Mode)  ? "a character device"
         : S_ISBLK(Mode)  ? "a block device"
         : S_ISFIFO(Mode) ? "a pipe"
         : S_ISSOCK(Mode) ? "a socket"
                          : "not a file";
}

}  // namespace

std::string ReadInputFile(const std::string &What, const std::string &Path, std::string &Contents) {
  Contents.clear();
  const std::string Named = "the " + What + " " + Path;
  // Opened without blocking, so a pipe with no writer cannot hold the program up before it is refused.
  const int File = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (File < 0) {
    return "cannot read " + Named;
  }
  struct stat Status {};
  std::string Problem;
  if (::fstat(File, &Status) != 0) {
    Problem = "cannot read " + Named;
  } else if (!S_ISREG(Status.st_mode)) {
    Problem = Named + " is not a regular file (" + KindOf(Status.st_mode) + ")";
  }
  // One byte past the limit tells a file that is too large, also where the size stat gives is not
  // the size a read finds.
  char Buffer[64 * 1024];
  while (Problem.empty()) {
    const ssize_t Got = ::read(File, Buffer, sizeof(Buffer));
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0) {
      Problem = "cannot read " + Named + ": " + std::strerror(errno);
    } else if (Got == 0) {
      break;
    } else if (Contents.size() + static_cast<size_t>(Got) > InputFileLimit) {
      Problem = Named + " is larger than " + InputFileLimitText + ", the most a " + What + " may hold";
    } else {
      Contents.append(Buffer, static_cast<size_t>(Got));
    }
  }
  ::close(File);
  if (!Problem.empty()) {
    Contents.clear();
  }
  return Problem;
}

std::string Printable(const std::string &Text) {
  std::string Out;
  for (const char Each : Text) {
    const auto Byte = static_cast<unsigned char>(Each);
    if (Byte >= 0x20 && Byte < 0x7F) {
      Out += Each;
    } else {
      char Escaped[5];
      std::snprintf(Escaped, sizeof(Escaped), "\\x%02X", Byte);
      Out += Escaped;
    }
  }
  return Out;
}

}  // namespace BoardSim
