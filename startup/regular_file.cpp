/*
 * Checks a path with stat, which follows links. For readability it also opens the file and reads
 * one byte at offset 0, so a permission or input/output error shows up before the media library
 * sees the file.
 */
#include "startup/regular_file.h"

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
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(path.empty() ? ENOENT : errno);
  if (S_ISDIR(status.st_mode)) return "a folder, not a file";
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  char first = 0;
  const ssize_t got = ::pread(fd, &first, 1, 0);
  // errno is saved before close, which may overwrite it.
  const int read_error = errno;
  ::close(fd);
  if (got < 0) return std::strerror(read_error);
  return std::nullopt;
}

}  // namespace framefit
