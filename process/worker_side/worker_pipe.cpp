/*
 * The worker's end of its socket and its bond to its parent. BindWorkerToItsProgram runs first;
 * afterwards each read takes one whole message into a buffer a byte longer than MaxMessageBytes,
 * so an oversized one shows, and each answer goes out in one write.
 */
#include "process/worker_side/worker_pipe.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "process/wire.h"
#include "process/worker_protocol.h"

namespace framefit {
namespace {

// _exit skips destructors and atexit handlers, which could allocate again after an allocation has
// just failed.
[[noreturn]] void OutOfMemory() { _exit(WorkerExitOutOfMemory); }

}  // namespace

void BindWorkerToItsProgram() {
  // ~0U reaches the highest descriptor; the result is not checked.
  close_range(STDERR_FILENO + 1, ~0U, 0);
  // A worker whose program has gone (killed, crashed) must not go on reading a file nobody waits
  // for: inside an analysis it never looks at its socket, and a library deaf to the deadline would
  // keep it running for good.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::set_new_handler(OutOfMemory);
}

std::optional<std::string> ReadMessageWithFiles(int fd, std::vector<int>& files) {
  files.clear();
  std::string message(MaxMessageBytes + 1, '\0');
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxMessageFiles)];
  for (;;) {
    iovec bytes{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &bytes;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    const ssize_t got = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    // Descriptors are gathered before the length is checked, so those that came with a failed or
    // empty read are still closed below.
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      // cmsg_len = CMSG_LEN(8) with 4-byte ints gives 2 descriptors.
      const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received = -1;
        // memcpy, since CMSG_DATA need not be aligned for int.
        std::memcpy(&received, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
        files.push_back(received);
      }
    }
    if (got > 0) {
      message.resize(static_cast<std::size_t>(got));
      return message;
    }
    for (const int file : files) close(file);
    files.clear();
    return std::nullopt;
  }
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
    // A short write counts as failure; nothing of the rest is sent.
    if (wrote >= 0) return static_cast<std::size_t>(wrote) == message.size();
    if (errno != EINTR) return false;
  }
}

}  // namespace framefit
