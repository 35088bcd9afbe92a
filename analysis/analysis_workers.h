#pragma once

// The programs' side of the analysis: the media library runs in worker processes
// (framefit-worker, worker/), each long-lived, serving one file at a time under a deadline. A
// worker that crashes, runs out of memory, is stopped by its filter or misses its deadline is
// replaced by a fresh one for the next file; the file gets a result that says why. A worker dies
// with the thread that started it (worker/serve.h), so a pool lives on one thread: the one that
// made it and calls it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "analysis/worker_protocol.h"

namespace framefit {

// What analyses a file for the window: a pool of workers, or in tests anything else.
class Analyzer {
 public:
  virtual ~Analyzer() = default;
  // The analysis of the file at path (its exact bytes); while_waiting, when given, runs every few
  // milliseconds until the answer is there.
  virtual AnalysisResult Analyze(const std::string& path, const std::function<void()>& while_waiting) = 0;
};

struct WorkerSettings {
  std::string Program;  // the worker program's path
  std::chrono::milliseconds Timeout = DefaultAnalysisTimeout;  // 1 ms to MaxAnalysisTimeout; clamped to these
};

// The worker installed beside the running program: <the program's folder>/../libexec/framefit/
// framefit-worker, which is also where the build tree puts it.
std::string DefaultWorkerProgram();

class AnalysisWorkers final : public Analyzer {
 public:
  // Starts count workers (at least one) at once, so that the library loads while the caller goes on.
  AnalysisWorkers(WorkerSettings settings, int count);
  // Closes the workers' pipes, so that they end; kills one that has not ended a second later.
  ~AnalysisWorkers() override;
  AnalysisWorkers(const AnalysisWorkers&) = delete;
  AnalysisWorkers& operator=(const AnalysisWorkers&) = delete;

  // Analyses every path, each handed to the next free worker; done(index, result) runs as each
  // result arrives, in the order they arrive. Before a path goes to a worker it is checked: one
  // that is missing, not a regular file or not readable gets NotReadable with the system's words,
  // without a worker. A name that is not UTF-8 (which the library cannot open) is analysed through
  // a link with a UTF-8 name in a private temporary folder, so its result is that of the file.
  void AnalyzeAll(const std::vector<std::string>& paths,
                  const std::function<void(std::size_t, AnalysisResult)>& done,
                  const std::function<void()>& while_waiting = {});

  AnalysisResult Analyze(const std::string& path, const std::function<void()>& while_waiting) override;

 private:
  struct Worker;
  bool Start(Worker& worker);
  void Send(Worker& worker, std::size_t index, const std::string& path);
  int Discard(Worker& worker, bool kill_first);
  AnalysisResult EndOf(Worker& worker, bool killed_at_deadline);

  WorkerSettings Settings;
  std::vector<std::unique_ptr<Worker>> Workers;
};

}  // namespace framefit
