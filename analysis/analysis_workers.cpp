#include "analysis/analysis_workers.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>

#include "analysis/apply_analysis.h"
#include "analysis/wire_format.h"
#include "analysis/worker_process.h"
#include "framefit_config.h"
#include "startup/regular_file.h"

namespace framefit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How often while_waiting runs while an answer is awaited.
constexpr std::chrono::milliseconds WaitStep{10};

bool IsUtf8(std::string_view text) { return JsonFileName(text) == text; }

// A link with a UTF-8 name to a file whose name is not UTF-8, in a private temporary folder that
// goes away with it. The link keeps the file's extension when that is text (the library looks at
// it), and points at the absolute path, byte for byte.
class TextNameLink {
 public:
  explicit TextNameLink(const std::string& path) {
    std::string pattern = (fs::temp_directory_path() / "framefit-name-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    Folder = pattern;
    const std::string extension = fs::path(path).extension().string();
    Link = Folder / ("file" + (IsUtf8(extension) ? extension : std::string()));
    fs::create_symlink(fs::absolute(path), Link);
  }
  ~TextNameLink() {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  TextNameLink(const TextNameLink&) = delete;
  TextNameLink& operator=(const TextNameLink&) = delete;

  std::string Path() const { return Link.string(); }

 private:
  fs::path Folder;
  fs::path Link;
};


}  // namespace

struct AnalysisWorkers::Worker {
  WorkerProcess Process;
  std::string Buffer;
  std::optional<std::size_t> Job;  // the index of the path it is analysing
  std::unique_ptr<TextNameLink> Link;
  Clock::time_point KillAt;
  std::string StartError;  // why it could not be started, when it could not
};

std::string DefaultWorkerProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / FRAMEFIT_WORKER_FROM_BIN).lexically_normal().string();
}

AnalysisWorkers::AnalysisWorkers(WorkerSettings settings, int count) : Settings(std::move(settings)) {
  Settings.Timeout = std::clamp(Settings.Timeout, std::chrono::milliseconds(1), MaxAnalysisTimeout);  // as a request carries it
  for (int i = 0; i < std::max(count, 1); ++i) {
    Workers.push_back(std::make_unique<Worker>());
    Start(*Workers.back());
  }
}

AnalysisWorkers::~AnalysisWorkers() {
  // Every pipe closed first, so that all of them end at once.
  for (const auto& worker : Workers) {
    if (worker->Process.Socket >= 0) close(worker->Process.Socket);
    worker->Process.Socket = -1;
  }
  const auto limit = Clock::now() + WorkerKillGrace;
  for (const auto& worker : Workers) CloseWorkerProcess(worker->Process, limit);
}

bool AnalysisWorkers::Start(Worker& worker) {
  const auto error = StartWorkerProcess(Settings.Program, worker.Process);
  worker.StartError = error.value_or("");
  return !error;
}

void AnalysisWorkers::Send(Worker& worker, std::size_t index, const std::string& path) {
  worker.Job = index;
  worker.Buffer.clear();
  worker.KillAt = Clock::now() + Settings.Timeout + WorkerKillGrace;
  SendFrame(worker.Process, EncodeRequest({path, static_cast<std::uint32_t>(Settings.Timeout.count())}));
}

// Kills the worker first when asked, reaps it and forgets it: its wait status.
int AnalysisWorkers::Discard(Worker& worker, bool kill_first) {
  worker.Link.reset();
  return EndWorkerProcess(worker.Process, kill_first);
}

// The worker has ended (or was killed at its deadline): why, as the result of the file it had.
AnalysisResult AnalysisWorkers::EndOf(Worker& worker, bool killed_at_deadline) {
  const int status = Discard(worker, killed_at_deadline);
  if (killed_at_deadline) return StoppedBeforeTheLibrary(AnalysisStop::TimedOut, DeadlineText(Settings.Timeout));
  const WorkerEnd end = WhyWorkerEnded(status);
  switch (end.Kind) {
    case WorkerEndKind::Filtered:
      return StoppedBeforeTheLibrary(AnalysisStop::Filtered, "");
    case WorkerEndKind::OutOfMemory:
      return StoppedBeforeTheLibrary(AnalysisStop::OutOfMemory, WorkerAddressSpaceText);
    case WorkerEndKind::NoSandbox:
      return StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable, end.Detail);
    case WorkerEndKind::Crashed:
      break;
  }
  return StoppedBeforeTheLibrary(AnalysisStop::Crashed, end.Detail);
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
        pending.pop_front();
        if (const auto problem = ReadableFileProblem(paths[index])) {
          done(index, StoppedBeforeTheLibrary(AnalysisStop::NotReadable, *problem));
          continue;
        }
        // A worker that died while it had no file (killed from outside, say) is replaced, so that
        // its end is not blamed on the next file.
        if (EndedOnItsOwn(worker.Process)) Discard(worker, false);
        if (!worker.Process.Running() && !Start(worker)) {
          done(index, StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable, worker.StartError));
          continue;
        }
        // Absolute, since a worker keeps the working folder it started in.
        std::string path = fs::absolute(paths[index]).string();
        if (!IsUtf8(path)) {
          worker.Link = std::make_unique<TextNameLink>(path);
          path = worker.Link->Path();
        }
        Send(worker, index, path);
      }
    }
    if (!busy()) continue;

    std::vector<pollfd> waiting;
    std::vector<Worker*> owners;
    Clock::time_point next_kill = Clock::time_point::max();
    for (const auto& worker : Workers) {
      if (!worker->Job) continue;
      waiting.push_back({worker->Process.Socket, POLLIN, 0});
      owners.push_back(worker.get());
      next_kill = std::min(next_kill, worker->KillAt);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_kill - Clock::now()) +
                std::chrono::milliseconds(1);
    if (while_waiting) wait = std::min(wait, WaitStep);
    const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");

    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Worker& worker = *owners[i];
      const std::size_t index = *worker.Job;
      std::optional<AnalysisResult> result;
      if (ready > 0 && waiting[i].revents != 0) {
        if (ReceiveSome(worker.Process, worker.Buffer)) {
          try {
            if (const auto payload = TakeFrame(worker.Buffer)) {
              result = DecodeResult(*payload);
              worker.Link.reset();
            }
          } catch (const WireError&) {
            Discard(worker, true);  // an answer that makes no sense: a broken worker
            result = StoppedBeforeTheLibrary(AnalysisStop::Crashed, "it sent an answer that does not decode");
          }
        } else {
          result = EndOf(worker, false);
        }
      }
      if (!result && Clock::now() >= worker.KillAt) result = EndOf(worker, true);
      if (result) {
        worker.Job.reset();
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
