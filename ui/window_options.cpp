#include "ui/window_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <sstream>
#include <string_view>

#include "measure_client/measure_workers.h"
#include "framefit_config.h"

namespace framefit {

namespace {

// Qt's own options (QGuiApplication's and QApplication's), which QApplication takes out of the
// arguments itself; a "--" in front works as well as "-", and "-style=fusion" as "-style fusion".
constexpr std::string_view QtOptionsWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry",
    "-qwindowicon", "-icon", "-qwindowtitle", "-title", "-display", "-name", "-session", "-style", "-stylesheet"};
constexpr std::string_view QtFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
constexpr std::string_view QtOptionsJoined[] = {"-qmljsdebugger=", "-style=", "-stylesheet="};

// The arguments without Qt's options and their values, up to a "--", after which all are files.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args) {
  std::vector<std::string> ours;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      ours.insert(ours.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    const std::string_view arg = args[i].starts_with("--") ? std::string_view(args[i]).substr(1) : args[i];
    const auto is = [&](std::string_view name) { return arg == name; };
    const auto starts = [&](std::string_view prefix) { return arg.starts_with(prefix); };
    if (std::any_of(std::begin(QtOptionsWithValue), std::end(QtOptionsWithValue), is)) {
      ++i;  // its value is Qt's too
    } else if (!std::any_of(std::begin(QtFlags), std::end(QtFlags), is) &&
               !std::any_of(std::begin(QtOptionsJoined), std::end(QtOptionsJoined), starts)) {
      ours.push_back(args[i]);
    }
  }
  return ours;
}

// CLI11 leaves the name of a hidden option out of its message; --fault-report is the only one.
std::string UsageSentence(const CLI::ParseError& error) {
  const std::string what = error.what();
  if (what.starts_with(": ")) return "--fault-report needs a value: the text of the fault to show";
  return what;
}

}  // namespace

std::variant<WindowOptions, WindowExit> ParseWindowOptions(const std::vector<std::string>& args) {
  CLI::App app{"Recommends a frame size for a target video bitrate and judges the quality of a bitrate for a size,\n"
               "in a window. FILE, when given, is analysed first. framefit-cli gives the same results on a terminal.",
               "framefit"};
  app.set_version_flag("--version", std::string("framefit ") + FRAMEFIT_VERSION);
  std::vector<std::string> files;
  std::string fault_text;
  app.add_option("FILE", files, "Video file to analyse at start");
  double timeout_seconds = std::chrono::duration<double>(DefaultAnalysisTimeout).count();
  app.add_option("--timeout", timeout_seconds, TimeoutHelp)
      ->capture_default_str();  // DeadlineFromSeconds checks it and says the range in words
  // A crashed run starts the program again with its fault text; no person types this.
  app.add_option("--fault-report", fault_text)->group("");

  const std::vector<std::string> ours = WithoutQtOptions(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
  std::vector<std::string> reversed(ours.rbegin(), ours.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::Success& success) {  // --help and --version
    std::ostringstream out, err;
    const int status = app.exit(success, out, err);
    return WindowExit{status, out.str(), err.str()};
  } catch (const CLI::ParseError& error) {
    return WindowExit{2, "", "framefit: " + UsageSentence(error) + "\nRun framefit --help for the options.\n"};
  }
  WindowOptions options;
  const auto timeout = DeadlineFromSeconds(timeout_seconds);
  if (!timeout) return WindowExit{2, "", std::string("framefit: ") + TimeoutUsage + "\nRun framefit --help for the options.\n"};
  options.Timeout = *timeout;
  options.TimeoutGiven = app.count("--timeout") > 0;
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
