/*
 * Starts child processes for the tests with fork and execvpe. Each child gets an environment built
 * from a copy of environ, and every descriptor above 2 is closed in it except one. RunProcess
 * sends the child's output and errors to two temporary files, waits with a time limit and kills
 * the child when time runs out, then reads and deletes both files. WaitForExit polls, StopProcess
 * kills and reaps, and ChildrenOf reads /proc to find the processes with a given parent. StatusOf
 * turns each wait status into one number: the exit code, or 128 plus the signal number.
 */
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace framefit::test {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int StatusOf(int wait_status) {
  // Example: a child ended by SIGKILL (9) gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// argv and the environment are made before fork, so that the child only calls what is safe
// between fork and exec even when the test process runs threads.
pid_t Start(const std::vector<std::string>& argv, const EnvironmentChanges& env_changes, int keep_fd, int out_fd,
            int err_fd) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  for (const std::string& change : env_changes) {
    // Both "PATH=/bin" and a bare "PATH" give the prefix "PATH=", so all existing entries for that
    // name are dropped before the new one, if any, is added. The '=' in the prefix keeps a name
    // like "PATHX" untouched.
    const std::string prefix = change.substr(0, change.find('=')) + "=";
    std::erase_if(env_text, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.find('=') != std::string::npos) env_text.push_back(change);
  }
  std::vector<char*> env;
  // The pointers in env point into env_text's strings, so env_text must not change after this.
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv.at(0));
  if (pid != 0) return pid;
  // A negative out_fd means the child keeps the parent's standard streams. err_fd is only used
  // when out_fd is given.
  if (out_fd >= 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
  }
  // Only descriptors below 1024 are closed.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  execvpe(args[0], args.data(), env.data());
  // This line is reached only when exec fails. _exit skips the parent's atexit handlers and stdio
  // buffers, which the child holds as copies.
  _exit(127);
}

}  // namespace

pid_t StartProcess(const std::vector<std::string>& argv, const EnvironmentChanges& env_changes, int keep_fd) {
  return Start(argv, env_changes, keep_fd, -1, -1);
}

pid_t StartProcessWithStreams(const std::string& program, const std::vector<std::string>& args, int out_fd,
                              int err_fd) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return Start(argv, {}, -1, out_fd, err_fd);
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // While the child runs, waitpid returns 0, and a failing waitpid returns -1. In both cases the
    // loop keeps polling until the deadline.
    if (waitpid(pid, &status, WNOHANG) == pid) return StatusOf(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const EnvironmentChanges& env_changes, int timeout_seconds) {
  char out_path[] = "/tmp/framefit-test-out-XXXXXX";
  char err_path[] = "/tmp/framefit-test-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Start(argv, env_changes, -1, out_fd, err_fd);
  // The child holds its own copies of these descriptors. The output is read back later by path,
  // not through these descriptors.
  close(out_fd);
  close(err_fd);

  ProcessResult result;
  const std::optional<int> status = WaitForExit(pid, std::chrono::seconds(timeout_seconds));
  if (status) {
    result.ExitStatus = *status;
  } else {
    // On a timeout, the status comes from the kill, which gives 137.
    int killed = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &killed, 0);
    result.ExitStatus = StatusOf(killed);
  }
  result.Out = ReadAll(out_path);
  result.Err = ReadAll(err_path);
  std::remove(out_path);
  std::remove(err_path);
  return result;
}

// From /proc/<pid>/stat: "pid (name) state ppid ...".
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The last ')' ends the name, so the state and ppid fields follow it.
    const std::size_t name_end = line.rfind(')');  // a name may hold spaces and parentheses
    if (name_end == std::string::npos) continue;
    std::istringstream rest(line.substr(name_end + 1));
    char state = 0;
    pid_t ppid = 0;
    // std::stoi gets only all-digit names, because other names were skipped above.
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(pid));
  }
  return children;
}

}  // namespace framefit::test
