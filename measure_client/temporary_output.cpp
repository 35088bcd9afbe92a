/*
 * Creates a private ".part" file beside each wanted name, then renames them all under their names
 * or unlinks those already renamed. The constructor creates them, Keep renames them, and the
 * destructor closes descriptors and unlinks the files Keep has not named.
 */
#include "measure_client/temporary_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace framefit {

TemporaryOutputs::TemporaryOutputs(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    Paths.push_back(name + ".XXXXXX.part");
    // mkostemps fills the six X's before the 5-byte suffix and creates the file exclusively, mode
    // 0600.
    const int fd = mkostemps(Paths.back().data(), 5, O_CLOEXEC);  // 5: the length of ".part"
    if (fd < 0) {
      Error = std::strerror(errno);
      Paths.pop_back();
      return;
    }
    Fds.push_back(fd);
  }
}

TemporaryOutputs::~TemporaryOutputs() {
  for (const int fd : Fds) {
    if (fd >= 0) close(fd);
  }
  for (std::size_t k = Named; k < Paths.size(); ++k) unlink(Paths[k].c_str());
}

std::string TemporaryOutputs::Keep(const std::vector<std::string>& names, bool replace) {
  // Reading the umask means setting it, so it is restored at once; under 022 the files become
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  for (int& fd : Fds) {
    const bool closed = fchmod(fd, 0666 & ~mask) == 0 && close(fd) == 0;
    fd = -1;
    if (!closed) return std::strerror(errno);
  }
  for (; Named < Paths.size(); ++Named) {
    if (renameat2(AT_FDCWD, Paths[Named].c_str(), AT_FDCWD, names[Named].c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
      const std::string error = std::strerror(errno);
      for (std::size_t k = 0; k < Named; ++k) unlink(names[k].c_str());
      // Drops the entries for files already unlinked, so the destructor removes only the ones
      // still temporary.
      Paths.erase(Paths.begin(), Paths.begin() + static_cast<std::ptrdiff_t>(Named));
      Named = 0;
      return error;
    }
  }
  return {};
}

}  // namespace framefit
