#include "measure_client/temporary_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace framefit {

TemporaryOutput::TemporaryOutput(const std::string& out) : Path(out + ".XXXXXX.part") {
  Fd = mkostemps(Path.data(), 5, O_CLOEXEC);  // 5: the length of ".part"
  if (Fd < 0) Error = std::strerror(errno);
}

TemporaryOutput::~TemporaryOutput() {
  if (Fd >= 0) close(Fd);
  if (Fd >= 0 || Made) unlink(Path.c_str());
}

std::string TemporaryOutput::Keep(const std::string& out, bool replace) {
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(Fd, 0666 & ~mask) != 0 || close(Fd) != 0) {
    Fd = -1;
    Made = true;
    return std::strerror(errno);
  }
  Fd = -1;
  Made = true;
  if (renameat2(AT_FDCWD, Path.c_str(), AT_FDCWD, out.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0)
    return std::strerror(errno);
  Made = false;  // it is out now
  return {};
}

}  // namespace framefit
