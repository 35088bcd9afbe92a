// The window program: `framefit [FILE]` analyses FILE at start-up when it names an existing file;
// FILE is the first argument that is not empty.
// `framefit --fault-report TEXT` only shows TEXT in the fatal-fault box; a crashed run starts it
// that way so the box shows outside the crashed process.

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_library.h"
#include "startup/startup.h"
#include "startup/text_locale.h"
#include "ui/dialogs.h"
#include "ui/main_form.h"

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
  if (argc == 3 && std::string_view(argv[1]) == "--fault-report") {
    framefit::SetUpTextLocale();
    QApplication application(argc, argv);
    framefit::ShowFaultReport(argv[2]);
    return 0;
  }

  // Taken before QApplication removes the arguments it knows. The shell has already split the
  // line, so skipping empty quote pairs comes to taking the first argument that is not empty.
  const auto file = std::find_if(argv + 1, argv + argc, [](const char* argument) { return *argument != '\0'; });
  const std::string argument1 = file != argv + argc ? *file : "";
  framefit::StartProgram(DisplayAvailable() ? std::vector<std::string>{"/proc/self/exe", "--fault-report"}
                                            : std::vector<std::string>{});
  QApplication application(argc, argv);
  framefit::SetUpTextLocale();  // QApplication sets the locale from the environment again

  framefit::QtDialogs dialogs;
  const auto form = framefit::CreateMainForm(dialogs, framefit::SystemMediaLibrary(), argument1);
  form->Window()->show();
  // The status of a normal end is 0 whatever the loop returns.
  QApplication::exec();
  return 0;
}
