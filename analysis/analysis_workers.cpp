#include "analysis/analysis_workers.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "process/regular_file.h"
#include "analysis/text_name_link.h"
#include "analysis/wire_format.h"
#include "process/worker_process.h"

namespace framefit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How the worker ended, as the result of the file it had; a deadline missed is timeout's.
AnalysisResult WorkerEndResult(const WorkerEnd& end, std::chrono::milliseconds timeout) {
  switch (end.Kind) {
    case WorkerEndKind::Filtered:
      return StoppedBeforeTheLibrary(AnalysisStop::Filtered, "");
    case WorkerEndKind::OutOfMemory:
      return StoppedBeforeTheLibrary(AnalysisStop::OutOfMemory, WorkerAddressSpaceText);
    case WorkerEndKind::NoSandbox:
    case WorkerEndKind::CannotStart:
    case WorkerEndKind::NotBegun:
      return StoppedBeforeTheLibrary(AnalysisStop::WorkerUnavailable, end.Detail);
    case WorkerEndKind::Killed:
      return StoppedBeforeTheLibrary(AnalysisStop::Killed, end.Detail);
    case WorkerEndKind::Hung:
      return StoppedBeforeTheLibrary(AnalysisStop::TimedOut, DeadlineText(timeout));
    case WorkerEndKind::ClosedWithoutAnswer:
    case WorkerEndKind::BrokenAnswer:
      return StoppedBeforeTheLibrary(AnalysisStop::Crashed, "it " + end.Detail);
    case WorkerEndKind::Crashed:
      break;
  }
  return StoppedBeforeTheLibrary(AnalysisStop::Crashed, end.Detail);
}

}  // namespace

struct AnalysisWorkers::Worker {
  WorkerProcess Process;
  bool Began = false;   // has begun a file since it started: its start-up is over
  std::optional<std::size_t> Job;  // the index of the path it is analysing
  WorkerDeadline Deadline;         // that file's
  bool Closed = false;    // its socket ended without an answer: it has until Deadline.KillAt to end
  std::unique_ptr<TextNameLink> Link;

  // Kills and reaps it (worker_process.h) and forgets what it was doing: its wait status.
  int Discard() {
    const int status = KillAndReap(Process);
    Forget();
    return status;
  }
  // Its wait status once it has ended (reaped and forgotten then); nullopt while it runs.
  std::optional<int> Ended() {
    const std::optional<int> status = EndedNow(Process);
    if (status) Forget();
    return status;
  }
  void Forget() {
    Began = false;
    Closed = false;
    Link.reset();
  }
};

std::string DefaultWorkerProgram() { return InstalledWorkerProgram("framefit-worker"); }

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
  for (const auto& worker : Workers) CloseWorkerSocket(worker->Process);  // all of them end at once
  const auto limit = Clock::now() + WorkerKillGrace;
  for (const auto& worker : Workers) EndWorkerBy(worker->Process, limit);
}

// Why it could not be started, or nullopt when it runs.
std::optional<std::string> AnalysisWorkers::Start(Worker& worker) { return StartWorkerProcess(Settings.Program, worker.Process); }

std::size_t AnalysisWorkers::Starting() const {
  return static_cast<std::size_t>(
      std::count_if(Workers.begin(), Workers.end(), [](const auto& worker) { return worker->Process.Running() && !worker->Began; }));
}

void AnalysisWorkers::Send(Worker& worker, std::size_t index, const std::string& path) {
  worker.Job = index;
  worker.Deadline.Sent();
  SendToWorker(worker.Process, EncodeRequest({path, static_cast<std::uint32_t>(Settings.Timeout.count())}));
  // A worker that died meanwhile shows as its socket's end in the waiting loop.
}

// One message from the worker: the result when it is one.
std::optional<AnalysisResult> AnalysisWorkers::Receive(Worker& worker) {
  const WorkerReceipt receipt = ReceiveFromWorker(worker.Process, Message);
  if (receipt.Closed) {
    worker.Closed = true;
    worker.Deadline.KillAt = std::min(worker.Deadline.KillAt, Clock::now() + WorkerKillGrace);
    return std::nullopt;
  }
  if (receipt.Message.empty()) return std::nullopt;
  try {
    std::optional<AnalysisResult> result = DecodeAnswer(receipt.Message);
    if (result) return result;
    worker.Deadline.Begin(Settings.Timeout + WorkerKillGrace);
    worker.Began = true;
    return std::nullopt;
  } catch (const WireError&) {
    worker.Discard();  // an answer that makes no sense: a broken worker
    return WorkerEndResult(WorkerEndSeen(WorkerEndKind::BrokenAnswer), Settings.Timeout);
  }
}

// The end of the worker's file when it has ended, or is now past its time.
std::optional<AnalysisResult> AnalysisWorkers::Check(Worker& worker) {
  if (worker.Closed) {
    if (const std::optional<int> status = worker.Ended()) return WorkerEndResult(WhyWorkerEnded(*status), Settings.Timeout);
    if (Clock::now() < worker.Deadline.KillAt) return std::nullopt;
    worker.Discard();
    return WorkerEndResult(WorkerEndSeen(WorkerEndKind::ClosedWithoutAnswer), Settings.Timeout);
  }
  if (Clock::now() < worker.Deadline.KillAt) return std::nullopt;
  worker.Discard();
  return WorkerEndResult(WorkerEndSeen(worker.Deadline.Began ? WorkerEndKind::Hung : WorkerEndKind::NotBegun),
                         Settings.Timeout);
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
        if (EndedOnItsOwn(worker.Process)) worker.Discard();
        if (!worker.Process.Running()) {
          if (Starting() >= static_cast<std::size_t>(Settings.StartingAtOnce)) break;  // its turn comes later
          if (const auto error = Start(worker)) {
            pending.pop_front();
            done(index, WorkerEndResult({WorkerEndKind::CannotStart, *error}, Settings.Timeout));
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
      wake = std::min(wake, worker->Deadline.KillAt);
      if (worker->Closed) {
        any_closed = true;
      } else {
        waiting.push_back({worker->Process.Socket, POLLIN, 0});
      }
    }
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now());
    if (while_waiting || any_closed) wait = std::min<std::chrono::nanoseconds>(wait, WorkerWaitStep);
    const timespec timeout = WaitTimespec(wait);
    if (ppoll(waiting.data(), waiting.size(), &timeout, nullptr) < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "ppoll");

    // Every worker is judged on this poll and this clock first; only then run the callbacks. One
    // that takes long (a measurement) would otherwise leave the workers after it judged on a stale
    // poll and a late clock: an answer that came meanwhile unseen, its deadline passed.
    std::vector<std::pair<std::size_t, AnalysisResult>> finished;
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
        finished.emplace_back(index, std::move(*result));
      }
    }
    for (auto& [index, result] : finished) done(index, std::move(result));
    if (while_waiting) while_waiting();
  }
}

AnalysisResult AnalysisWorkers::Analyze(const std::string& path, const std::function<void()>& while_waiting) {
  AnalysisResult answer;
  AnalyzeAll({path}, [&answer](std::size_t, AnalysisResult result) { answer = std::move(result); }, while_waiting);
  return answer;
}

}  // namespace framefit
