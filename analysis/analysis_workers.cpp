#include "analysis/analysis_workers.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>

#include "analysis/regular_file.h"
#include "analysis/text_name_link.h"
#include "analysis/wire_format.h"
#include "framefit_config.h"

extern char** environ;

namespace framefit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How often while_waiting runs while an answer is awaited, and how often a worker that closed
// its socket is looked at until it ends.
constexpr std::chrono::milliseconds WaitStep{10};

std::string SignalText(int signal_number) {
  const char* name = strsignal(signal_number);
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

// Why a worker that ended by itself (wait status) ended, as the result of the file it had.
AnalysisResult EndedWorker(int status) {
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    if (signal_number == SIGSYS) return StoppedBeforeTheLibrary(AnalysisStop::Filtered, "");
    return StoppedBeforeTheLibrary(IsFaultSignal(signal_number) ? AnalysisStop::Crashed : AnalysisStop::Killed,
                                   SignalText(signal_number));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == WorkerExitOutOfMemory) return StoppedBeforeTheLibrary(AnalysisStop::OutOfMemory, WorkerAddressSpaceText);
  if (code == WorkerExitNoSandbox)
    return StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable, "its sandbox could not be set up");
  return StoppedBeforeTheLibrary(AnalysisStop::Crashed, "it ended with status " + std::to_string(code));
}

}  // namespace

struct AnalysisWorkers::Worker {
  pid_t Pid = -1;   // -1: not running
  int Socket = -1;  // the program's end of the worker's standard input and output
  bool Began = false;   // has begun a file since it started: its start-up is over
  std::optional<std::size_t> Job;  // the index of the path it is analysing
  bool JobBegan = false;  // it said it began that file
  bool Closed = false;    // its socket ended without an answer: it has until KillAt to end
  std::unique_ptr<TextNameLink> Link;
  Clock::time_point KillAt;

  // Kills it (nothing happens to one that has already ended), reaps it and forgets it: its wait
  // status. Waiting cannot hang, since a killed process ends.
  int Discard() {
    kill(Pid, SIGKILL);
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Forget();
    return status;
  }
  // Its wait status once it has ended (reaped and forgotten then); nullopt while it runs.
  std::optional<int> Ended() {
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) != Pid) return std::nullopt;
    Forget();
    return status;
  }
  void Forget() {
    close(Socket);
    Socket = -1;
    Pid = -1;
    Began = false;
    Closed = false;
    Link.reset();
  }
};

std::string DefaultWorkerProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / FRAMEFIT_WORKER_FROM_BIN).lexically_normal().string();
}

AnalysisWorkers::AnalysisWorkers(WorkerSettings settings, int count)
    : Settings(std::move(settings)), Message(MaxMessageBytes + 1) {
  Settings.Timeout = std::clamp(Settings.Timeout, std::chrono::milliseconds(1), MaxAnalysisTimeout);  // as a request carries it
  if (Settings.StartingAtOnce <= 0) Settings.StartingAtOnce = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int i = 0; i < std::max(count, 1); ++i) {
    Workers.push_back(std::make_unique<Worker>());
    if (i < Settings.StartingAtOnce) Start(*Workers.back());
  }
}

AnalysisWorkers::~AnalysisWorkers() {
  for (const auto& worker : Workers) {
    if (worker->Socket >= 0) close(worker->Socket);  // its end of input: it finishes and exits
    worker->Socket = -1;
  }
  const auto limit = Clock::now() + WorkerKillGrace;
  for (const auto& worker : Workers) {
    if (worker->Pid <= 0) continue;
    while (waitpid(worker->Pid, nullptr, WNOHANG) == 0) {
      if (Clock::now() >= limit) {
        worker->Discard();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Why it could not be started, or nullopt when it runs.
std::optional<std::string> AnalysisWorkers::Start(Worker& worker) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
    return std::string("cannot make its socket pair: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  char* argv[] = {Settings.Program.data(), nullptr};
  const int spawned = posix_spawn(&worker.Pid, Settings.Program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(sockets[1]);
  if (spawned != 0) {
    close(sockets[0]);
    worker.Pid = -1;
    return "cannot start " + Settings.Program + ": " + std::strerror(spawned);
  }
  worker.Socket = sockets[0];
  return std::nullopt;
}

std::size_t AnalysisWorkers::Starting() const {
  return static_cast<std::size_t>(
      std::count_if(Workers.begin(), Workers.end(), [](const auto& worker) { return worker->Pid > 0 && !worker->Began; }));
}

void AnalysisWorkers::Send(Worker& worker, std::size_t index, const std::string& path) {
  worker.Job = index;
  worker.JobBegan = false;
  // The file's deadline counts from when the worker says it began; until then, the start limit.
  worker.KillAt = Clock::now() + WorkerStartLimit;
  const std::string message = EncodeRequest({path, static_cast<std::uint32_t>(Settings.Timeout.count())});
  while (send(worker.Socket, message.data(), message.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  // A worker that died meanwhile shows as its socket's end in the waiting loop.
}

// One message from the worker: the result when it is one.
std::optional<AnalysisResult> AnalysisWorkers::Receive(Worker& worker) {
  const ssize_t got = recv(worker.Socket, Message.data(), Message.size(), MSG_DONTWAIT);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  if (got <= 0) {  // its socket ended (an answer is never empty)
    worker.Closed = true;
    worker.KillAt = std::min(worker.KillAt, Clock::now() + WorkerKillGrace);
    return std::nullopt;
  }
  try {
    std::optional<AnalysisResult> result = DecodeAnswer(std::string_view(Message.data(), static_cast<std::size_t>(got)));
    if (result) return result;
    if (worker.JobBegan) throw WireError("a second start for one file");  // it would put off its deadline
    worker.Began = worker.JobBegan = true;
    worker.KillAt = Clock::now() + Settings.Timeout + WorkerKillGrace;
    return std::nullopt;
  } catch (const WireError&) {
    worker.Discard();  // an answer that makes no sense: a broken worker
    return StoppedBeforeTheLibrary(AnalysisStop::Crashed, "it sent an answer that does not decode");
  }
}

// The end of the worker's file when it has ended, or is now past its time.
std::optional<AnalysisResult> AnalysisWorkers::Check(Worker& worker) {
  if (worker.Closed) {
    if (const std::optional<int> status = worker.Ended()) return EndedWorker(*status);
    if (Clock::now() < worker.KillAt) return std::nullopt;
    worker.Discard();
    return StoppedBeforeTheLibrary(AnalysisStop::Crashed, "it closed its socket without an answer and did not end");
  }
  if (Clock::now() < worker.KillAt) return std::nullopt;
  worker.Discard();
  if (!worker.JobBegan)
    return StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable,
                                   "it did not begin within " + DeadlineText(WorkerStartLimit));
  return StoppedBeforeTheLibrary(AnalysisStop::TimedOut, DeadlineText(Settings.Timeout));
}

void AnalysisWorkers::AnalyzeAll(const std::vector<std::string>& paths,
                                 const std::function<void(std::size_t, AnalysisResult)>& done,
                                 const std::function<void()>& while_waiting) {
  std::deque<std::size_t> pending;
  for (std::size_t i = 0; i < paths.size(); ++i) pending.push_back(i);
  const auto busy = [this] {
    return std::any_of(Workers.begin(), Workers.end(), [](const auto& worker) { return worker->Job.has_value(); });
  };

  while (!pending.empty() || busy()) {
    // Hand out paths to free workers; a path that is no readable file needs none.
    for (const auto& worker_pointer : Workers) {
      Worker& worker = *worker_pointer;
      while (!worker.Job && !pending.empty()) {
        const std::size_t index = pending.front();
        if (const auto problem = ReadableFileProblem(paths[index])) {
          pending.pop_front();
          done(index, StoppedBeforeTheLibrary(AnalysisStop::NotReadable, *problem));
          continue;
        }
        // A worker that died while it had no file (killed from outside, say) is replaced, so that
        // its end is not blamed on the next file.
        siginfo_t ended{};
        if (worker.Pid > 0 && waitid(P_PID, static_cast<id_t>(worker.Pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == worker.Pid)
          worker.Discard();
        if (worker.Pid <= 0) {
          if (Starting() >= static_cast<std::size_t>(Settings.StartingAtOnce)) break;  // its turn comes later
          if (const auto error = Start(worker)) {
            pending.pop_front();
            done(index, StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable, *error));
            continue;
          }
        }
        pending.pop_front();
        // Absolute, since a worker keeps the working folder it started in.
        std::string path = fs::absolute(paths[index]).string();
        if (NeedsTextNameLink(path)) {
          const std::vector<std::string> places = PrivateFolderPlaces();
          worker.Link = TextNameLink::Make(path, places);
          if (!worker.Link) {
            done(index, StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable, NoTextNameLinkReason(places)));
            continue;
          }
          path = worker.Link->Path();
        }
        Send(worker, index, path);
      }
    }
    if (!busy()) continue;

    std::vector<pollfd> waiting;
    Clock::time_point wake = Clock::time_point::max();
    bool any_closed = false;
    for (const auto& worker : Workers) {
      if (!worker->Job) continue;
      wake = std::min(wake, worker->KillAt);
      if (worker->Closed) {
        any_closed = true;
      } else {
        waiting.push_back({worker->Socket, POLLIN, 0});
      }
    }
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now());
    if (while_waiting || any_closed) wait = std::min<std::chrono::nanoseconds>(wait, WaitStep);
    const timespec timeout = WaitTimespec(wait);
    if (ppoll(waiting.data(), waiting.size(), &timeout, nullptr) < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "ppoll");

    std::size_t polled = 0;
    for (const auto& worker_pointer : Workers) {
      Worker& worker = *worker_pointer;
      if (!worker.Job) continue;
      const std::size_t index = *worker.Job;
      std::optional<AnalysisResult> result;
      if (!worker.Closed && waiting[polled++].revents != 0) result = Receive(worker);
      if (!result && worker.Job) result = Check(worker);
      if (result) {
        worker.Job.reset();
        worker.Link.reset();
        done(index, std::move(*result));
      }
    }
    if (while_waiting) while_waiting();
  }
}

AnalysisResult AnalysisWorkers::Analyze(const std::string& path, const std::function<void()>& while_waiting) {
  AnalysisResult answer;
  AnalyzeAll({path}, [&answer](std::size_t, AnalysisResult result) { answer = std::move(result); }, while_waiting);
  return answer;
}

}  // namespace framefit
