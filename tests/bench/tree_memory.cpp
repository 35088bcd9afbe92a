// tree_memory: the peak resident memory of a command with every process it starts, for
// `make bench`. framefit-cli analyses in worker processes, so its own ru_maxrss tells only part
// of the story, and the ru_maxrss that wait4 or RUSAGE_CHILDREN gives for a process tree is the
// largest one's, not the sum (and a spawned child's counts its parent's memory at the spawn).
//
// usage: tree_memory COMMAND [ARG...]
//
// Runs COMMAND (output discarded) under ptrace, following every fork, vfork and thread, and at each
// process's exit reads its peak resident set (VmHWM in /proc/PID/status: the high-water mark of the
// memory it ran its program in, which is what its ru_maxrss would be). Prints the sum over the
// processes in KiB and how many there were, e.g. "47312 3", and exits with the command's status.
// A sum of peaks is at least the tree's peak at any one moment: the workers all live as long as
// the program that started them, so for framefit-cli the two are close.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

struct ProcessPeak {
  pid_t Tgid = -1;
  long PeakKib = 0;
};

// "Tgid:" and "VmHWM:" of a task that is about to exit (its memory is still there).
ProcessPeak ReadPeak(pid_t task) {
  ProcessPeak peak;
  std::ifstream status("/proc/" + std::to_string(task) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "Tgid:") status >> peak.Tgid;
    if (key == "VmHWM:") status >> peak.PeakKib;
    status.ignore(4096, '\n');
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tree_memory COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("tree_memory: fork");
    return 2;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);  // the tracer sets its options before the command runs
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const long options = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC |
                       PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0) {
    std::perror("tree_memory: ptrace");
    kill(child, SIGKILL);
    return 2;
  }
  ptrace(PTRACE_CONT, child, nullptr, nullptr);

  std::map<pid_t, long> peaks;  // by process (thread group), the largest VmHWM seen at an exit
  int command_status = 2;
  for (;;) {
    const pid_t task = waitpid(-1, &status, __WALL);
    if (task < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: every traced task has ended
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (task == child) command_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int event = status >> 16;
    int deliver = 0;
    if (event == PTRACE_EVENT_EXIT) {
      const ProcessPeak peak = ReadPeak(task);
      if (peak.Tgid > 0) peaks[peak.Tgid] = std::max(peaks[peak.Tgid], peak.PeakKib);
    } else if (event == 0 && WSTOPSIG(status) != SIGSTOP) {
      deliver = WSTOPSIG(status);  // a real signal goes on to the program; a new task's first stop does not
    }
    ptrace(PTRACE_CONT, task, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  long sum = 0;
  for (const auto& [tgid, kib] : peaks) sum += kib;
  std::printf("%ld %zu\n", sum, peaks.size());
  return command_status;
}
