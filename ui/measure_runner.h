#pragma once

// The window's measuring worker: framefit-measure-worker (measure_client/measure_workers.h)
// driven from a thread of its own, so that the window keeps painting and taking clicks while a file's borders
// are found or its sizes measured. Jobs run one after another in the order given, all through
// one worker, so that a measurement that follows a border detection of the same file finds its
// samples decoded. Answers come back on the thread that made the runner (the window's), through
// its event loop, and only while their receiver still exists: a dialog closed in the meantime
// gets nothing.
//
// Example: runner.Measure(request, dialog, on_step, on_done) returns at once; on_step runs for
// each message of the worker, then on_done with the result. Setting the returned flag cancels:
// a running job's worker is killed and on_done gets MeasureStop::Cancelled; a job still waiting
// is dropped without an answer.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "measure_client/measure_workers.h"

namespace framefit {

class MeasureRunner {
 public:
  // Nothing starts until the first job: not the thread, not the worker.
  explicit MeasureRunner(MeasureWorkerSettings settings);
  // Cancels the running job, drops the waiting ones and waits for the thread (the worker is
  // killed on a cancel, so this takes milliseconds).
  ~MeasureRunner();
  MeasureRunner(const MeasureRunner&) = delete;
  MeasureRunner& operator=(const MeasureRunner&) = delete;

  using Cancel = std::shared_ptr<std::atomic<bool>>;

  // The black borders of the file at path; done gets the answer on this thread. A completed
  // answer is kept for the file as long as its size and time of change stay, and given again
  // without asking the worker.
  Cancel DetectBorders(const std::string& path, QObject* receiver, std::function<void(const BorderResult&)> done);

  // The measurement of request: progress for each message of the worker, then done, both on this
  // thread.
  Cancel Measure(MeasureRequest request, QObject* receiver, std::function<void(const MeasureProgress&)> progress,
                 std::function<void(const MeasureResult&)> done);

  // The making of request into out, as framefit-cli makes it: a temporary file beside out
  // (measure_client/temporary_output.h), named out only once complete and within the target (an
  // existing out replaced only when replace), removed otherwise; progress for each message of the
  // worker, then done, both on this thread. A temporary file that cannot be made, or named, ends as
  // CannotWrite: "cannot make a file beside /v/out.mkv: Permission denied", "cannot name it
  // /v/out.mkv: File exists".
  Cancel Make(MakeFileRequest request, std::string out, bool replace, QObject* receiver,
              std::function<void(const MakeProgress&)> progress, std::function<void(const MakeResult&)> done);

 private:
  // What the job's thread and this thread share: the cancel flag, read there; the receiver, read
  // only here.
  struct Ticket {
    QPointer<QObject> Receiver;
    Cancel Cancelled = std::make_shared<std::atomic<bool>>(false);
  };
  using Job = std::function<void(MeasureWorker&, const std::shared_ptr<Ticket>&)>;
  // The file's identity for the border answers kept: its path, size and time of change.
  using FileKey = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type>;

  Cancel Queue(QObject* receiver, Job job);
  // Runs call on this thread, unless the ticket's receiver is gone by then.
  void Deliver(const std::shared_ptr<Ticket>& ticket, std::function<void()> call);
  void Serve();

  MeasureWorkerSettings Settings;
  std::unique_ptr<QObject> Mailbox;  // lives on this thread: answers are posted to it
  std::map<FileKey, BorderResult> Borders;
  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<std::pair<std::shared_ptr<Ticket>, Job>> Jobs;
  std::shared_ptr<Ticket> Running;
  bool Stopping = false;
  std::thread Thread;
};

}  // namespace framefit
