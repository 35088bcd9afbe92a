#include "worker/worker_pipe.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>

#include "analysis/worker_protocol.h"

namespace framefit {
namespace {

[[noreturn]] void OutOfMemory() { _exit(WorkerExitOutOfMemory); }

}  // namespace

void BindWorkerToItsProgram() {
  // A worker whose program has gone (killed, crashed) must not go on reading a file nobody waits
  // for: inside an analysis it never looks at its pipe, and a library deaf to the deadline would
  // keep it running for good.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::set_new_handler(OutOfMemory);
}

bool ReadSome(int fd, std::string& buffer) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0 || errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace framefit
