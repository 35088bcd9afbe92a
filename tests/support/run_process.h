#pragma once

// Running the real programs from the tests: one runner for every test that starts a process.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace framefit::test {

struct ProcessResult {
  int ExitStatus = -1;  // the exit code, or 128 + signal number when a signal ended it
  std::string Out;
  std::string Err;
};

// Environment changes: "NAME=value" sets NAME, a bare "NAME" removes it.
using EnvironmentChanges = std::vector<std::string>;

// Runs program with args (no shell, bytes passed as they are), standard input from /dev/null,
// with the environment changed as given, and waits for it; gives up and kills it after
// timeout_seconds.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const EnvironmentChanges& env_changes = {}, int timeout_seconds = 30);

// Starts argv[0] (looked up in PATH when it has no "/") in the background with the environment
// changed as given; every descriptor above 2 is closed in the child except keep_fd. Standard
// streams are inherited. The child's pid.
pid_t StartProcess(const std::vector<std::string>& argv, const EnvironmentChanges& env_changes = {},
                   int keep_fd = -1);

// Starts program with args in the background, standard input from /dev/null and standard output
// and standard error on the descriptors given (a file, a terminal; they may be the same); every
// other descriptor is closed in the child. The child's pid.
pid_t StartProcessWithStreams(const std::string& program, const std::vector<std::string>& args, int out_fd,
                              int err_fd);

// The exit status (as ProcessResult's) once the process has ended; nullopt while it still runs at
// the end of limit.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// Kills the process (SIGKILL) and reaps it; nothing for pid <= 0.
void StopProcess(pid_t pid);

// The processes whose parent is `parent` (running, or ended and not yet reaped), from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent);

}  // namespace framefit::test
