#include "worker/serve.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "process/regular_file.h"
#include "analysis/wire_format.h"
#include "process/worker_protocol.h"
#include "media/analyze_file.h"
#include "startup/text_locale.h"
#include "process/worker_side/sandbox.h"
#include "process/worker_side/worker_pipe.h"

namespace framefit {
namespace {

using Clock = std::chrono::steady_clock;

// The real library, passed through, with the handle of the run in progress kept for the watchdog.
class WatchedLibrary final : public MediaLibrary {
 public:
  explicit WatchedLibrary(MediaLibrary& library) : Library(library) {}

  // Starts a run's deadline; Finish ends it and tells whether the watchdog stopped the run.
  void Begin(Clock::time_point deadline) {
    std::lock_guard lock(Mutex);
    Deadline = deadline;
    Fired = false;
    Changed.notify_all();
  }
  bool Finish() {
    std::lock_guard lock(Mutex);
    Deadline.reset();
    return Fired;
  }
  void Stop() {
    std::lock_guard lock(Mutex);
    Stopping = true;
    Changed.notify_all();
  }

  // The watchdog thread's loop, until Stop: at a run's deadline, asks the library to stop that run.
  void Watch() {
    std::unique_lock lock(Mutex);
    while (!Stopping) {
      if (!Deadline) {
        Changed.wait(lock);
      } else if (Changed.wait_until(lock, *Deadline) == std::cv_status::timeout && Deadline &&
                 Clock::now() >= *Deadline) {
        Fired = true;
        Deadline.reset();
        if (Current != nullptr) Library.RequestTerminate(Current);
      }
    }
  }

  Handle New() override {
    Handle handle = Library.New();
    std::lock_guard lock(Mutex);
    Current = handle;
    return handle;
  }
  std::size_t Open(Handle handle, const std::wstring& file_name) override { return Library.Open(handle, file_name); }
  void Option(const std::wstring& name, const std::wstring& value) override { Library.Option(name, value); }
  void Inform(Handle handle) override { Library.Inform(handle); }
  std::wstring Get(Handle handle, StreamKind kind, const std::wstring& parameter) override {
    return Library.Get(handle, kind, parameter);
  }
  std::wstring GetNumbered(Handle handle, StreamKind kind, std::size_t number, const std::wstring& parameter) override {
    return Library.GetNumbered(handle, kind, number, parameter);
  }
  std::string GetA(Handle handle, StreamKind kind, const std::string& parameter) override {
    return Library.GetA(handle, kind, parameter);
  }
  void RequestTerminate(Handle handle) override { Library.RequestTerminate(handle); }
  void Close(Handle handle) override { Library.Close(handle); }
  void Delete(Handle handle) override {
    {
      std::lock_guard lock(Mutex);  // the watchdog never asks a deleted handle to stop
      Current = nullptr;
    }
    Library.Delete(handle);
  }

 private:
  MediaLibrary& Library;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::optional<Clock::time_point> Deadline;
  bool Fired = false;
  bool Stopping = false;
  Handle Current = nullptr;
};

// The watchdog thread, started with the first request (after the sandbox is in place) and stopped
// and joined when serving ends.
class Watchdog {
 public:
  explicit Watchdog(WatchedLibrary& library) : Library(library) {}
  ~Watchdog() {
    if (!Thread.joinable()) return;
    Library.Stop();
    Thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Start() {
    if (!Thread.joinable()) Thread = std::thread([this] { Library.Watch(); });
  }

 private:
  WatchedLibrary& Library;
  std::thread Thread;
};

}  // namespace

int ServeAnalyses(MediaLibrary& library, int in_fd, int out_fd) {
  WatchedLibrary watched(library);
  Watchdog watchdog(watched);
  for (;;) {
    const std::optional<std::string> message = ReadMessage(in_fd);
    if (!message) return 0;  // the program closed its end: done
    AnalysisRequest request;
    try {
      request = DecodeRequest(*message);
    } catch (const WireError&) {
      return 1;
    }
    // The deadline counts from here, and the program's from the "started" it gets now.
    const std::chrono::milliseconds timeout(request.TimeoutMilliseconds);
    const Clock::time_point deadline = Clock::now() + timeout;
    if (!WriteMessage(out_fd, EncodeStarted())) return 0;
    watchdog.Start();
    AnalysisResult result;
    // The path was checked by the program, but may have been renamed over since: a FIFO in its
    // place would block the library's open for good.
    if (const auto problem = ReadableFileProblem(request.Path)) {
      result = StoppedBeforeTheLibrary(AnalysisStop::NotReadable, *problem);
    } else {
      watched.Begin(deadline);
      result = AnalyzeMedia(watched, request.Path);
      if (watched.Finish()) result = StoppedBeforeTheLibrary(AnalysisStop::TimedOut, DeadlineText(timeout));
    }
    if (!WriteMessage(out_fd, EncodeResult(result))) return 0;
  }
}

int RunWorker(MediaLibrary& library) {
  BindWorkerToItsProgram();
  SetUpTextLocale();
  // The library's first-use set-up (its tables, the legacy codec names) happens here, while the
  // program that started the worker builds its window, instead of in the first analysis.
  library.Option(L"Legacy", L"1");
  library.Delete(library.New());
  try {
    EnterSandbox();
  } catch (const SandboxError& error) {
    std::fprintf(stderr, "framefit-worker: will not analyse files without its sandbox: %s\n", error.what());
    return WorkerExitNoSandbox;
  }
  return ServeAnalyses(library, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace framefit
