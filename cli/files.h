#pragma once

// Files: FILE... analysed by worker processes (--jobs at once, each within --timeout), each file's
// name and summary printed before its answers, and its numbers in the JSON's "media". The run of
// the files itself is the core's (RunCalculations, cli/outcome.h).

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis_result.h"
#include "analysis/analysis_workers.h"
#include "cli/capability.h"

namespace framefit {

struct FileOptions {
  std::vector<std::string> Files;
  double TimeoutSeconds = std::chrono::duration<double>(DefaultAnalysisTimeout).count();
  std::chrono::milliseconds Timeout = DefaultAnalysisTimeout;  // --timeout, once checked
  bool TimeoutGiven = false;  // --timeout also bounds the measurement's decoding when given
  int Jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
};

struct FileOutcome {
  std::vector<std::string> Summary;        // file mode only
  std::optional<AnalysisResult> Analysis;  // file mode only: what the analysis found
};

const Capability& FilesCapability();

}  // namespace framefit
