/*
 * EarlyAnalysis starts one analysis on its own thread and gives the result to the first Analyze
 * call whose path matches. DeferredWorkers creates its one-worker pool on first use.
 */
#include "ui/early_analysis.h"

#include <chrono>
#include <utility>

namespace framefit {
namespace {

// How often while_waiting runs while the early answer is awaited: the pool's own step.
constexpr std::chrono::milliseconds WaitStep{10};

}  // namespace

EarlyAnalysis::EarlyAnalysis(Analyzer& pool, std::string path)
    : Pool(pool), Path(std::move(path)), Answer(std::async(std::launch::async, [this] { return Pool.Analyze(Path, {}); })) {}

AnalysisResult EarlyAnalysis::Analyze(const std::string& path, const std::function<void()>& while_waiting) {
  if (Answer.valid()) {
    while (Answer.wait_for(WaitStep) != std::future_status::ready) {
      if (while_waiting) while_waiting();
    }
    // Taking the answer empties the future, so later calls go straight to the pool. The wait
    // happens even for a different path, because the pool is busy until then.
    AnalysisResult early = Answer.get();
    if (path == Path) return early;
  }
  return Pool.Analyze(path, while_waiting);
}

DeferredWorkers::DeferredWorkers(WorkerSettings settings) : Settings(std::move(settings)) {}

void DeferredWorkers::Start() {
  if (!Pool) Pool.emplace(Settings, 1);
}

AnalysisResult DeferredWorkers::Analyze(const std::string& path, const std::function<void()>& while_waiting) {
  Start();
  return Pool->Analyze(path, while_waiting);
}

}  // namespace framefit
