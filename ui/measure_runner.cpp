/*
 * Runs jobs of the measuring worker on one background thread, which the first Queue starts, and
 * hands their answers back through queued calls on Mailbox, which lives on the thread that made
 * the runner. Queue appends a ticket and a job under Lock and wakes Serve. Serve takes the jobs
 * one at a time and records the one running, so that the destructor can cancel it. DetectBorders,
 * Measure and Make each wrap a worker call as a job, and every answer passes through Deliver,
 * which drops it once the ticket's receiver is gone. Completed border answers are kept in Borders,
 * keyed by path, size and time of change.
 */
#include "ui/measure_runner.h"

#include "measure_client/temporary_output.h"

#include <system_error>
#include <utility>

namespace framefit {
namespace {

// A file's identity for the border answers kept; a file that cannot be looked at gets zeros and
// is asked about afresh each time (the worker says what is wrong with it).
auto KeyOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  const std::filesystem::file_time_type changed = std::filesystem::last_write_time(path, error);
  // The path stays in the key, so two files of equal size and time of change are kept apart.
  return std::make_tuple(path, error ? 0 : size, error ? std::filesystem::file_time_type{} : changed);
}

}  // namespace

MeasureRunner::MeasureRunner(MeasureWorkerSettings settings)
    : Settings(std::move(settings)), Mailbox(std::make_unique<QObject>()) {}

MeasureRunner::~MeasureRunner() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    // Stopping is set under Lock so that Serve's wait predicate sees it, and clearing Jobs means
    // that waiting jobs get no answer at all.
    Stopping = true;
    Jobs.clear();
    if (Running) *Running->Cancelled = true;
  }
  Wake.notify_all();
  // Join waits for a running job to return, so the worker call must notice its cancel flag.
  if (Thread.joinable()) Thread.join();
}

MeasureRunner::Cancel MeasureRunner::Queue(QObject* receiver, Job job) {
  auto ticket = std::make_shared<Ticket>();
  ticket->Receiver = receiver;
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Jobs.emplace_back(ticket, std::move(job));
    // The thread starts lazily, under Lock, so two Queue calls cannot both start it.
    if (!Thread.joinable()) Thread = std::thread([this] { Serve(); });
  }
  Wake.notify_all();
  return ticket->Cancelled;
}

void MeasureRunner::Deliver(const std::shared_ptr<Ticket>& ticket, std::function<void()> call) {
  QMetaObject::invokeMethod(
      Mailbox.get(),
      [ticket, call = std::move(call)] {
        // The QPointer turns null when the receiver is destroyed, and it is checked at delivery
        // time, not when the call is posted.
        if (ticket->Receiver) call();
      },
      Qt::QueuedConnection);
}

void MeasureRunner::Serve() {
  // Made here and used only here: the worker process ends with the thread that started it.
  MeasureWorker worker(Settings);
  for (;;) {
    std::pair<std::shared_ptr<Ticket>, Job> next;
    {
      std::unique_lock<std::mutex> hold(Lock);
      Wake.wait(hold, [this] { return Stopping || !Jobs.empty(); });
      // Stopping takes precedence over any queued jobs: the thread returns, and the worker goes
      // with it.
      if (Stopping) return;
      next = std::move(Jobs.front());
      Jobs.pop_front();
      // Running is set under Lock before the job runs, so that a destructor running meanwhile can
      // set its cancel flag.
      Running = next.first;
    }
    // A job cancelled while it waited is dropped: its receiver has moved on or is gone.
    if (!*next.first->Cancelled) next.second(worker, next.first);
    const std::lock_guard<std::mutex> hold(Lock);
    Running.reset();
  }
}

MeasureRunner::Cancel MeasureRunner::DetectBorders(const std::string& path, QObject* receiver,
                                                   std::function<void(const BorderResult&)> done) {
  const auto key = KeyOf(path);
  // Even a kept answer goes through Deliver, so done never runs inside this call, but only later
  // from the event loop.
  if (const auto kept = Borders.find(key); kept != Borders.end()) {
    auto ticket = std::make_shared<Ticket>();
    ticket->Receiver = receiver;
    Deliver(ticket, [done = std::move(done), answer = kept->second] { done(answer); });
    return ticket->Cancelled;
  }
  auto ticket_done = [this, key, done = std::move(done)](const BorderResult& answer) {
    // Only complete answers are kept, and only when the receiver still existed to get them; a
    // cancelled or failed detection is asked again next time.
    if (answer.Stop == MeasureStop::Complete) Borders[key] = answer;
    done(answer);
  };
  return Queue(receiver, [this, path, ticket_done](MeasureWorker& worker, const std::shared_ptr<Ticket>& ticket) {
    const BorderResult answer = worker.DetectBorders({path, 0}, ticket->Cancelled.get());
    Deliver(ticket, [ticket_done, answer] { ticket_done(answer); });
  });
}

MeasureRunner::Cancel MeasureRunner::Measure(MeasureRequest request, QObject* receiver,
                                             std::function<void(const MeasureProgress&)> progress,
                                             std::function<void(const MeasureResult&)> done) {
  return Queue(receiver, [this, request = std::move(request), progress = std::move(progress),
                          done = std::move(done)](MeasureWorker& worker, const std::shared_ptr<Ticket>& ticket) {
    // This progress callback runs on the job's thread, so each step is copied into its own queued
    // call.
    const MeasureResult answer = worker.Measure(
        request, [&](const MeasureProgress& step) { Deliver(ticket, [progress, step] { progress(step); }); },
        ticket->Cancelled.get());
    Deliver(ticket, [done, answer] { done(answer); });
  });
}

MeasureRunner::Cancel MeasureRunner::Make(MakeFileRequest request, std::string out, bool replace, QObject* receiver,
                                          std::function<void(const MakeProgress&)> progress,
                                          std::function<void(const MakeResult&)> done) {
  return Queue(receiver, [this, request = std::move(request), out = std::move(out), replace, progress = std::move(progress),
                          done = std::move(done)](MeasureWorker& worker, const std::shared_ptr<Ticket>& ticket) {
    const auto answer = [&](MakeResult result) { Deliver(ticket, [done, result] { done(result); }); };
    const auto cannot_write = [](std::string reason) {
      MakeResult result;
      result.Stop = MakeStop::CannotWrite;
      result.Reason = std::move(reason);
      return result;
    };
    TemporaryOutputs file({out});
    // The worker never runs when no temporary file could be made beside out.
    if (!file.Error.empty()) return answer(cannot_write("cannot make a file beside " + out + ": " + file.Error));
    MakeResult result = worker.Make(
        request, file.Fds, [&](const MakeProgress& step) { Deliver(ticket, [progress, step] { progress(step); }); },
        ticket->Cancelled.get());
    // A cancel that came after the worker's answer still leaves no file.
    if (result.Stop == MakeStop::Complete && *ticket->Cancelled) {
      result = MakeResult{};
      result.Stop = MakeStop::Cancelled;
      result.Reason = "the making was cancelled";
    } else if (result.Stop == MakeStop::Complete) {
      // Only a complete, uncancelled result reaches Keep; any other result leaves the temporary
      // file unnamed.
      if (const std::string error = file.Keep({out}, replace); !error.empty())
        result = cannot_write("cannot name it " + out + ": " + error);
    }
    answer(result);
  });
}

}  // namespace framefit
