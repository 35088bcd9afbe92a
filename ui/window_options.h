#pragma once

// The window program's command line: `framefit [--help] [--version] [--timeout SECONDS] [--] [FILE...]`,
// among which Qt's standard options (-style fusion, -platform offscreen, -reverse, ...) may stand:
// they are left to QApplication, as in any Qt program.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "process/worker_protocol.h"

namespace framefit {

struct WindowOptions {
  // The first argument that is not empty (an empty one is what an empty quote pair gives); empty
  // when there is none. Arguments after it are ignored.
  std::string File;
  // Set by a crashed run that starts the program again only to show its fault text in a box.
  bool FaultReport = false;
  // --timeout SECONDS: how long one analysis may take before it is stopped; given, also how long
  // a measurement may take to decode its samples (MeasureDecodeTimeout,
  // measure_client/measure_workers.h).
  std::chrono::milliseconds Timeout = DefaultAnalysisTimeout;
  bool TimeoutGiven = false;
};

// --help, --version and wrong usage end the program before any window: Out goes to standard
// output, Err to standard error, Status is the exit status (0, or 2 for wrong usage).
struct WindowExit {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// ParseWindowOptions({"framefit", "", "clip.avi"}) -> File "clip.avi";
// ({"framefit", "--", "--help"}) -> File "--help"; ({"framefit", "--bogus"}) -> WindowExit, status 2.
// ({"framefit", "-style", "fusion", "-reverse", "clip.avi"}) -> File "clip.avi".
// `--fault-report TEXT` (not in the help) gives FaultReport with TEXT as File.
std::variant<WindowOptions, WindowExit> ParseWindowOptions(const std::vector<std::string>& args);

}  // namespace framefit
