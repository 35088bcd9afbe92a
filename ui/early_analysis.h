#pragma once

// When the window program's analysis starts. The file named on the command line is analysed from
// the first moment: the request goes to the worker while the toolkit starts and the window is
// built, instead of after. Without such a file, the worker starts once the window is shown.

#include <functional>
#include <future>
#include <optional>
#include <string>

#include "analysis/analysis_workers.h"

namespace framefit {

// An Analyzer in front of another (the program's worker pool) that starts on one path at once.
// The first Analyze of exactly that path takes the early answer, waiting for it if need be; any
// other call, and the same path asked again later, goes to the pool afresh. Example: built with
// "clip.avi", Analyze("clip.avi") returns what the pool answered for it during start-up; a second
// Analyze("clip.avi") analyses the file again.
class EarlyAnalysis final : public Analyzer {
 public:
  // Starts analysing path through pool on a thread of its own; the pool serves nobody else until
  // that answer is in, so no two threads ever use it at once.
  // Destroying it waits for an early answer nobody took (the analysis deadline bounds the wait).
  EarlyAnalysis(Analyzer& pool, std::string path);
  EarlyAnalysis(const EarlyAnalysis&) = delete;
  EarlyAnalysis& operator=(const EarlyAnalysis&) = delete;

  // while_waiting runs every few milliseconds while the early answer is awaited, as the pool
  // runs it while it waits.
  AnalysisResult Analyze(const std::string& path, const std::function<void()>& while_waiting) override;

 private:
  Analyzer& Pool;
  std::string Path;
  std::future<AnalysisResult> Answer;  // valid until taken
};

// The worker pool (one worker), started when first wanted: by Start, or by the first Analyze.
// Loading the media library beside the toolkit's own start takes processor time that the window
// needs (about 10 ms of its start on two processors), so the program starts it at once only when
// it has a file to analyse, and otherwise once the window is shown.
// Example: DeferredWorkers workers({program, timeout}) starts no process; workers.Start() starts
// the worker; a second Start() does nothing.
class DeferredWorkers final : public Analyzer {
 public:
  explicit DeferredWorkers(WorkerSettings settings);

  // Starts the pool unless it has started. Not while another thread analyses through it for the
  // first time: an EarlyAnalysis through it comes after a Start.
  void Start();

  AnalysisResult Analyze(const std::string& path, const std::function<void()>& while_waiting) override;

 private:
  WorkerSettings Settings;
  std::optional<AnalysisWorkers> Pool;
};

}  // namespace framefit
