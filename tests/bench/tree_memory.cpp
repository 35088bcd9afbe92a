// tree_memory: the peak resident memory of a command with every process it starts, for
// `make bench`. framefit-cli analyses in worker processes, so its own ru_maxrss tells only part
// of the story, and the ru_maxrss that wait4 or RUSAGE_CHILDREN gives for a process tree is the
// largest one's, not the sum (and a spawned child's counts its parent's memory at the spawn).
//
// usage: tree_memory COMMAND [ARG...]
//
// Runs COMMAND (output discarded) under ptrace, following every fork, vfork and thread, and at each
// process's exit reads its peak resident set (VmHWM in /proc/PID/status: the high-water mark of the
// memory its program ran in; its ru_maxrss would also count, up to the exec, the memory of the
// process that started it). Prints, in KiB, the sum over the processes, how many there were, the
// largest one's peak and the sum of their proportional sets at exit (Pss in /proc/PID/smaps_rollup:
// a page shared by n processes counts 1/n in each), e.g. "42812 3 19540 27350"; it exits with the
// command's status.
// A sum of peaks is at least the tree's peak at any one moment; it counts the pages of a library
// that several processes map once for each. The sum of Pss counts them once, at the price of
// being taken at each exit rather than at the peak (the library's tables stay until then).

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
  long ProportionalKib = 0;
};

// The value of one "Key:   123 kB" line of a /proc file; 0 when missing.
long ReadKib(const std::string& file, const std::string& wanted) {
  std::ifstream lines(file);
  std::string key;
  long kib = 0;
  while (lines >> key) {
    if (key == wanted) {
      lines >> kib;
      return kib;
    }
    lines.ignore(4096, '\n');
  }
  return 0;
}

// Of a task that is about to exit (its memory is still there).
ProcessPeak ReadPeak(pid_t task) {
  const std::string folder = "/proc/" + std::to_string(task);
  return {static_cast<pid_t>(ReadKib(folder + "/status", "Tgid:")), ReadKib(folder + "/status", "VmHWM:"),
          ReadKib(folder + "/smaps_rollup", "Pss:")};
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

  std::map<pid_t, ProcessPeak> peaks;  // by process (thread group), as its last task to exit saw it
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
      if (peak.Tgid > 0 && peak.PeakKib > 0) peaks[peak.Tgid] = peak;
    } else if (event == 0 && WSTOPSIG(status) != SIGSTOP) {
      deliver = WSTOPSIG(status);  // a real signal goes on to the program; a new task's first stop does not
    }
    ptrace(PTRACE_CONT, task, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  long sum = 0;
  long largest = 0;
  long proportional = 0;
  for (const auto& [tgid, peak] : peaks) {
    sum += peak.PeakKib;
    largest = std::max(largest, peak.PeakKib);
    proportional += peak.ProportionalKib;
  }
  std::printf("%ld %zu %ld %ld\n", sum, peaks.size(), largest, proportional);
  return command_status;
}
