// The window program: `framefit [FILE]` analyses FILE at start-up when it names an existing file
// (the options: ui/window_options.h). `framefit --fault-report TEXT` only shows TEXT in the
// fatal-fault box; a crashed run starts it that way so the box shows outside the crashed process.

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "process/regular_file.h"
#include "startup/startup.h"
#include "startup/text_locale.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/early_analysis.h"
#include "ui/main_form.h"
#include "ui/measure_runner.h"
#include "ui/window_options.h"

namespace {

// Whether a box started after a crash would show to anyone. QT_QPA_PLATFORM, when set, decides
// ("offscreen" and "minimal" show nothing: a box there would wait for ever); otherwise an X11 or
// Wayland display must be named.
bool DisplayAvailable() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr && *platform != '\0') {
    const std::string_view name = std::string_view(platform).substr(0, std::string_view(platform).find(':'));
    return name != "offscreen" && name != "minimal";
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char* argv[]) {
  const auto parsed = framefit::ParseWindowOptions(std::vector<std::string>(argv, argv + argc));
  if (const auto* early = std::get_if<framefit::WindowExit>(&parsed)) {
    std::fputs(early->Out.c_str(), stdout);
    std::fputs(early->Err.c_str(), stderr);
    return early->Status;
  }
  const framefit::WindowOptions& options = std::get<framefit::WindowOptions>(parsed);
  if (options.FaultReport) {
    framefit::SetUpTextLocale();
    const auto application = framefit::StartApplication(argc, argv);
    framefit::ShowFaultReport(options.File);
    return 0;
  }

  framefit::StartProgram(DisplayAvailable() ? std::vector<std::string>{"/proc/self/exe", "--fault-report"}
                                            : std::vector<std::string>{});
  // With a file named here, the worker loads the media library and analyses the file while the
  // toolkit starts and the window is built; start-up then finds the answer waiting. Without one,
  // the worker starts once the window is shown.
  framefit::DeferredWorkers workers({framefit::DefaultWorkerProgram(), options.Timeout});
  std::optional<framefit::EarlyAnalysis> early;
  if (framefit::IsExistingFile(options.File)) {
    workers.Start();
    early.emplace(workers, options.File);
  }
  framefit::Analyzer& analyzer = early ? static_cast<framefit::Analyzer&>(*early) : workers;
  const auto application = framefit::StartApplication(argc, argv);
  framefit::SetUpTextLocale();  // QApplication sets the locale from the environment again

  // The dialogs' measuring worker: started only when a dialog first asks it something.
  framefit::MeasureRunner measurer(
      {framefit::DefaultMeasureWorkerProgram(), framefit::MeasureDecodeTimeout(options.TimeoutGiven, options.Timeout)});
  framefit::QtDialogs dialogs(&measurer);
  const auto form = framefit::CreateMainForm(dialogs, analyzer, options.File);
  form->Window()->show();
  workers.Start();
  // The status of a normal end is 0 whatever the loop returns.
  QApplication::exec();
  return 0;
}
