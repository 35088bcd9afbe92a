/*
 * Judges paths through stat. ReadableFileProblem looks at the descriptor it opened rather than at
 * the path again, and closes that descriptor on every way out past a successful open.
 */
#include "process/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace framefit {

bool IsExistingFile(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> ReadableFileProblem(const std::string& path) {
  // An empty path gets the "no such file" text without a system call.
  if (path.empty()) return std::strerror(ENOENT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  std::optional<std::string> problem;
  if (::fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    problem = "a folder, not a file";
  } else if (!S_ISREG(status.st_mode)) {
    problem = "not a regular file";
  } else {
    char first = 0;
    // Reading one byte at offset 0 gives 0 for an empty file, which is no problem; only a failed
    // read counts.
    if (::pread(fd, &first, 1, 0) < 0) problem = std::strerror(errno);
  }
  ::close(fd);
  return problem;
}

}  // namespace framefit
