/*
 * Manages worker processes held in a WorkerProcess value. StartWorkerProcess spawns the program
 * with one end of a socket pair as its standard input and output. The send and receive functions
 * move whole messages over the other end. Once a child is reaped, by EndedNow, KillAndReap or
 * EndWorkerBy, Forget closes the socket and returns the value to its not-running defaults.
 * WorkerDeadline keeps one request's kill time, and WhyWorkerEnded and WorkerEndSeen turn a wait
 * status or an observed failure into a WorkerEnd.
 */
#include "process/worker_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "process/wire.h"
#include "process/worker_protocol.h"
#include "framefit_config.h"

extern char** environ;

namespace framefit {
namespace {

std::string SignalText(int signal_number) {
  const char* name = strsignal(signal_number);
  // strsignal may give no name, leaving just "signal 11"; with one it reads "signal 11,
  // Segmentation fault".
  return "signal " + std::to_string(signal_number) + (name != nullptr ? std::string(", ") + name : std::string());
}

// The signals a fault in the process raises itself; any other that ends a worker came from outside.
bool IsFaultSignal(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGABRT: case SIGTRAP:
      return true;
    default:
      return false;
  }
}

void Forget(WorkerProcess& process) {
  if (process.Socket >= 0) close(process.Socket);
  // Resetting sets Pid back to -1, so Running() is false afterwards.
  process = WorkerProcess{};
}

}  // namespace

std::optional<std::string> StartWorkerProcess(const std::string& program, WorkerProcess& process) {
  int sockets[2];
  // SOCK_CLOEXEC keeps both ends out of any program started later; the dup2 copies made for this
  // child lose that flag, so the worker keeps them.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
    return std::string("cannot make its socket pair: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  std::string path = program;
  // argv needs non-const char*, so a copy of program gives writable storage.
  char* argv[] = {path.data(), nullptr};
  // posix_spawn returns its error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawn(&process.Pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The program drops the child's end in every case, so once the worker exits, reads on the
  // program's end see the socket's end.
  close(sockets[1]);
  if (spawned != 0) {
    close(sockets[0]);
    process = WorkerProcess{};
    return "cannot start " + program + ": " + std::strerror(spawned);
  }
  process.Socket = sockets[0];
  return std::nullopt;
}

void SendToWorker(const WorkerProcess& process, const std::string& message) {
  // Only an interrupted send is retried. MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE; that
  // peer shows up later as a closed read.
  while (send(process.Socket, message.data(), message.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void SendToWorker(const WorkerProcess& process, const std::string& message, std::span<const int> files) {
  if (files.empty()) return SendToWorker(process, message);
  if (files.size() > static_cast<std::size_t>(MaxMessageFiles)) throw std::invalid_argument("SendToWorker: too many files");
  iovec bytes{const_cast<char*>(message.data()), message.size()};
  // Sized for the most descriptors and aligned for cmsghdr, so any allowed count fits one control
  // message.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxMessageFiles)] = {};
  msghdr header{};
  header.msg_iov = &bytes;
  header.msg_iovlen = 1;
  header.msg_control = control;
  // Only the descriptors actually sent are covered: three files give CMSG_SPACE(12) with 4-byte
  // ints.
  header.msg_controllen = CMSG_SPACE(sizeof(int) * files.size());
  cmsghdr* rights = CMSG_FIRSTHDR(&header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
  std::memcpy(CMSG_DATA(rights), files.data(), sizeof(int) * files.size());
  while (sendmsg(process.Socket, &header, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

WorkerReceipt ReceiveFromWorker(const WorkerProcess& process, std::vector<char>& buffer) {
  const ssize_t got = recv(process.Socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  // Nothing there yet, or an interrupted read, gives an empty message that is not closed.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return {};
  // A 0-byte read means the peer closed, since messages are never empty; every other failure is
  // treated as closed too.
  if (got <= 0) return {true, {}};
  return {false, std::string_view(buffer.data(), static_cast<std::size_t>(got))};
}

bool EndedOnItsOwn(const WorkerProcess& process) {
  siginfo_t ended{};
  // WNOWAIT leaves the child waitable, so EndedNow or KillAndReap can still reap it and read its
  // status. With WNOHANG a child that has not ended leaves si_pid at 0, hence the zeroed siginfo
  // and the pid check.
  return process.Pid > 0 &&
         waitid(P_PID, static_cast<id_t>(process.Pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == process.Pid;
}

std::optional<int> EndedNow(WorkerProcess& process) {
  int status = 0;
  // waitpid gives 0 while the child runs and -1 on failure; only its own pid means it was reaped.
  if (waitpid(process.Pid, &status, WNOHANG) != process.Pid) return std::nullopt;
  Forget(process);
  return status;
}

int KillAndReap(WorkerProcess& process) {
  // An ended but unreaped child cannot have its pid reused, so the signal cannot reach another
  // process.
  kill(process.Pid, SIGKILL);
  int status = 0;
  while (waitpid(process.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  Forget(process);
  return status;
}

void CloseWorkerSocket(WorkerProcess& process) {
  if (process.Socket >= 0) close(process.Socket);  // its end of input: it finishes and exits
  process.Socket = -1;
}

void EndWorkerBy(WorkerProcess& process, std::chrono::steady_clock::time_point kill_at) {
  CloseWorkerSocket(process);
  if (!process.Running()) return;
  // Polls every millisecond. Any nonzero result, a reaped pid or a failure, leaves the loop, and
  // the status is dropped.
  while (waitpid(process.Pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= kill_at) {
      KillAndReap(process);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Forget(process);
}

void WorkerDeadline::Sent() {
  // Clearing Began lets the next request's "started" be accepted.
  KillAt = std::chrono::steady_clock::now() + WorkerStartLimit;
  Began = false;
}

void WorkerDeadline::Begin(std::chrono::milliseconds allowed) {
  if (Began) throw WireError("a second start for one request");
  Began = true;
  KillAt = std::chrono::steady_clock::now() + allowed;
}

WorkerEnd WorkerEndSeen(WorkerEndKind kind) {
  switch (kind) {
    case WorkerEndKind::NotBegun:
      // DeadlineText puts the limit in words, such as "30 seconds".
      return {kind, "it did not begin within " + DeadlineText(WorkerStartLimit)};
    case WorkerEndKind::ClosedWithoutAnswer:
      return {kind, "closed its socket without an answer and did not end"};
    case WorkerEndKind::BrokenAnswer:
      return {kind, "sent an answer that does not decode"};
    default:
      // Every other kind, Hung included, gets an empty detail.
      return {kind, ""};
  }
}

std::string InstalledWorkerProgram(std::string_view name) {
  std::error_code error;
  // On failure self is empty and the result loses the program's folder, leaving the configured
  // folder joined with name.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // lexically_normal folds "bin/../libexec" so that /usr/bin/framefit gives
  // /usr/libexec/framefit/<name>.
  return (self.parent_path() / FRAMEFIT_WORKER_DIR_FROM_BIN / name).lexically_normal().string();
}

WorkerEnd WhyWorkerEnded(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    // SIGSYS is checked first, so a refused system call never counts as a crash or a kill.
    if (signal_number == SIGSYS) return {WorkerEndKind::Filtered, ""};
    return {IsFaultSignal(signal_number) ? WorkerEndKind::Crashed : WorkerEndKind::Killed, SignalText(signal_number)};
  }
  // -1 stands for a status that is neither an exit nor a signal, giving "it ended with status -1".
  const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (code == WorkerExitOutOfMemory) return {WorkerEndKind::OutOfMemory, ""};
  if (code == WorkerExitNoSandbox) return {WorkerEndKind::NoSandbox, "its sandbox could not be set up"};
  // Every other exit code, 0 included, is reported as Crashed.
  return {WorkerEndKind::Crashed, "it ended with status " + std::to_string(code)};
}

}  // namespace framefit
