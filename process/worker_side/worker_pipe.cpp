#include "process/worker_side/worker_pipe.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>

#include "process/wire.h"
#include "process/worker_protocol.h"

namespace framefit {
namespace {

[[noreturn]] void OutOfMemory() { _exit(WorkerExitOutOfMemory); }

}  // namespace

void BindWorkerToItsProgram() {
  close_range(STDERR_FILENO + 1, ~0U, 0);
  // A worker whose program has gone (killed, crashed) must not go on reading a file nobody waits
  // for: inside an analysis it never looks at its socket, and a library deaf to the deadline would
  // keep it running for good.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::set_new_handler(OutOfMemory);
}

std::optional<std::string> ReadMessage(int fd) {
  std::string message(MaxMessageBytes + 1, '\0');
  for (;;) {
    const ssize_t got = read(fd, message.data(), message.size());
    if (got > 0) {
      message.resize(static_cast<std::size_t>(got));
      return message;
    }
    if (got == 0 || errno != EINTR) return std::nullopt;
  }
}

bool WriteMessage(int fd, const std::string& message) {
  for (;;) {
    const ssize_t wrote = write(fd, message.data(), message.size());
    if (wrote >= 0) return static_cast<std::size_t>(wrote) == message.size();
    if (errno != EINTR) return false;
  }
}

}  // namespace framefit
