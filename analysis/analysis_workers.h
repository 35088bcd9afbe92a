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
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "process/worker_protocol.h"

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
  // Workers in their start-up at once (from their start to the first file they begin), so that
  // many jobs on few processors do not all load the library at once; 0: one a processor.
  int StartingAtOnce = 0;
};

// The worker installed beside the running program: InstalledWorkerProgram("framefit-worker").
std::string DefaultWorkerProgram();

class AnalysisWorkers final : public Analyzer {
 public:
  // Room for count workers (at least one); starts as many as may start at once now, so that the
  // library loads while the caller goes on, and the others when there are files for them.
  AnalysisWorkers(WorkerSettings settings, int count);
  // Closes the workers' sockets, so that they end; kills one that has not ended a second later.
  ~AnalysisWorkers() override;
  AnalysisWorkers(const AnalysisWorkers&) = delete;
  AnalysisWorkers& operator=(const AnalysisWorkers&) = delete;

  // Analyses every path, each handed to the next free worker; done(index, result) runs as each
  // result arrives, in the order they arrive; it may take long (a measurement), since the workers'
  // sockets and the clock are looked at again after it before any deadline is judged. Before a
  // path goes to a worker it is checked: one that is missing, not a regular file or not readable
  // gets NotReadable with the system's words, without a worker. A name that is not UTF-8 (which the library cannot open) is analysed through
  // a link with a UTF-8 name (analysis/text_name_link.h), so its result is that of the file.
  // The deadline counts from when the worker says it has begun the file. A worker that does not
  // begin within WorkerStartLimit, that closes its socket without an answer and does not end
  // within WorkerKillGrace, or that misses the deadline by that grace is killed and reaped.
  void AnalyzeAll(const std::vector<std::string>& paths,
                  const std::function<void(std::size_t, AnalysisResult)>& done,
                  const std::function<void()>& while_waiting = {});

  AnalysisResult Analyze(const std::string& path, const std::function<void()>& while_waiting) override;

 private:
  struct Worker;
  std::optional<std::string> Start(Worker& worker);
  std::size_t Starting() const;
  void Send(Worker& worker, std::size_t index, const std::string& path);
  std::optional<AnalysisResult> Receive(Worker& worker);
  std::optional<AnalysisResult> Check(Worker& worker);

  WorkerSettings Settings;
  std::vector<std::unique_ptr<Worker>> Workers;
  std::vector<char> Message;  // one received message, and a byte more to see a longer one
};

}  // namespace framefit
