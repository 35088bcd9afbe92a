/*
 * Starts the analysis worker as a child process joined to this one by a socket pair, and exchanges
 * data with it. StartWorkerProcess fills WorkerProcess with the child's pid and this side's
 * socket. SendFrame and ReceiveSome move bytes over that socket. EndedOnItsOwn looks for an exit
 * without collecting it, so EndWorkerProcess or CloseWorkerProcess can still wait for the child
 * and close the socket. WhyWorkerEnded turns the wait status into a kind of end.
 */
#include "analysis/worker_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "analysis/wire_format.h"
#include "analysis/worker_protocol.h"

extern char** environ;

namespace framefit {
namespace {

std::string SignalText(int signal_number) {
  const char* name = strsignal(signal_number);
  // For 11 this gives "signal 11, " and the system's name for it, or just "signal 11" when
  // strsignal gives no name.
  return "signal " + std::to_string(signal_number) + (name != nullptr ? std::string(", ") + name : std::string());
}

}  // namespace

std::optional<std::string> StartWorkerProcess(const std::string& program, WorkerProcess& process) {
  int sockets[2];
  // Both ends close on exec; dup2 in the child clears that flag only on the copies made as stdin
  // and stdout.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    return std::string("cannot make its pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  std::string path = program;
  // argv needs a writable char*, hence the copy of program.
  char* argv[] = {path.data(), nullptr};
  const int spawned = posix_spawn(&process.Pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent keeps only sockets[0], so closing it later gives the worker the end of its input.
  close(sockets[1]);
  if (spawned != 0) {
    close(sockets[0]);
    process = WorkerProcess{};
    // posix_spawn returns its error number rather than setting errno.
    return "cannot start " + program + ": " + std::strerror(spawned);
  }
  process.Socket = sockets[0];
  return std::nullopt;
}

bool SendFrame(const WorkerProcess& process, const std::string& payload) {
  const std::string frame = Frame(payload);
  std::size_t done = 0;
  while (done < frame.size()) {
    // With MSG_NOSIGNAL a closed worker is an error here rather than a SIGPIPE; a partial send
    // loops over the rest.
    const ssize_t sent = send(process.Socket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveSome(const WorkerProcess& process, std::string& buffer) {
  char chunk[65536];
  const ssize_t got = recv(process.Socket, chunk, sizeof chunk, 0);
  if (got > 0) {
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  // True with nothing appended on EINTR or EAGAIN; false when the worker closed its end or on any
  // other error.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool EndedOnItsOwn(const WorkerProcess& process) {
  // The siginfo starts zeroed, so si_pid stays 0 when WNOHANG finds no exit; WNOWAIT leaves the
  // child for a later waitpid.
  siginfo_t ended{};
  return process.Pid > 0 &&
         waitid(P_PID, static_cast<id_t>(process.Pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == process.Pid;
}

int EndWorkerProcess(WorkerProcess& process, bool kill_first) {
  if (kill_first) kill(process.Pid, SIGKILL);
  int status = 0;
  // Collects the child and returns its raw status for WhyWorkerEnded.
  waitpid(process.Pid, &status, 0);
  close(process.Socket);
  process = WorkerProcess{};
  return status;
}

void CloseWorkerProcess(WorkerProcess& process, std::chrono::steady_clock::time_point kill_at) {
  if (process.Socket >= 0) close(process.Socket);  // its end of input: it finishes and exits
  process.Socket = -1;
  if (process.Pid <= 0) return;
  // Checks each millisecond until the child exits or kill_at passes, then kills it and waits for
  // it.
  while (waitpid(process.Pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= kill_at) {
      kill(process.Pid, SIGKILL);
      waitpid(process.Pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  process.Pid = -1;
}

WorkerEnd WhyWorkerEnded(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    // A death by SIGSYS is reported as Filtered, with no text.
    if (WTERMSIG(wait_status) == SIGSYS) return {WorkerEndKind::Filtered, ""};
    return {WorkerEndKind::Crashed, SignalText(WTERMSIG(wait_status))};
  }
  // A status that is neither an exit nor a signal gives code -1, reported as a crash.
  const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (code == WorkerExitOutOfMemory) return {WorkerEndKind::OutOfMemory, ""};
  if (code == WorkerExitNoSandbox) return {WorkerEndKind::NoSandbox, "its sandbox could not be set up"};
  return {WorkerEndKind::Crashed, "it ended with status " + std::to_string(code)};
}

}  // namespace framefit
