#pragma once

// The toolkit's application object, started so that a missing display is one plain line.

#include <QApplication>
#include <memory>

namespace framefit {

// What standard error gets when no window can be shown.
inline constexpr char NoDisplayMessage[] =
    "framefit: cannot open a display to show the window on; framefit-cli gives the same results on a terminal\n";

// Constructs the QApplication. When the window system cannot be reached (no DISPLAY, a display
// that does not answer, no platform plugin), the toolkit's own messages are held back, and the
// process writes NoDisplayMessage and ends with status 1 instead of the toolkit's abort.
// Every window and box of the process then has the program's icon (ui/program_icon.h).
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

}  // namespace framefit
