#include "ui/window_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "framefit_config.h"

namespace framefit {

std::variant<WindowOptions, WindowExit> ParseWindowOptions(const std::vector<std::string>& args) {
  CLI::App app{"Recommends a frame size for a target video bitrate and judges the quality of a bitrate for a size,\n"
               "in a window. FILE, when given, is analysed first. framefit-cli gives the same results on a terminal.",
               "framefit"};
  app.set_version_flag("--version", std::string("framefit ") + FRAMEFIT_VERSION);
  std::vector<std::string> files;
  std::string fault_text;
  app.add_option("FILE", files, "Video file to analyse at start");
  double timeout_seconds = std::chrono::duration<double>(DefaultAnalysisTimeout).count();
  app.add_option("--timeout", timeout_seconds,
                 "Seconds an analysis may take before it is stopped (the file may be damaged, or the disk slow)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  // A crashed run starts the program again with its fault text; no person types this.
  app.add_option("--fault-report", fault_text)->group("");

  std::vector<std::string> reversed(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::Success& success) {  // --help and --version
    std::ostringstream out, err;
    const int status = app.exit(success, out, err);
    return WindowExit{status, out.str(), err.str()};
  } catch (const CLI::ParseError& error) {
    return WindowExit{2, "", std::string("framefit: ") + error.what() + "\nRun framefit --help for the options.\n"};
  }
  WindowOptions options;
  const auto timeout = DeadlineFromSeconds(timeout_seconds);
  if (!timeout) return WindowExit{2, "", std::string("framefit: ") + TimeoutUsage + "\nRun framefit --help for the options.\n"};
  options.Timeout = *timeout;
  if (app.count("--fault-report") > 0) {
    options.FaultReport = true;
    options.File = fault_text;
    return options;
  }
  const auto file = std::find_if(files.begin(), files.end(), [](const std::string& arg) { return !arg.empty(); });
  if (file != files.end()) options.File = *file;
  return options;
}

}  // namespace framefit
