#pragma once

// The program's icon, for the window's frame, the task bar and the boxes.

#include <QIcon>

namespace framefit {

// The sizes built into the program, in pixels: from panels (16) to launchers (256).
inline constexpr int ProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The built-in icon: one PNG for each of ProgramIconSizes, at ":/icons/<N>x<N>/framefit.png".
QIcon BuiltInProgramIcon();

// "framefit" from the desktop's icon theme when one is installed there (an installed copy or a
// theme of the user's own wins), else BuiltInProgramIcon().
QIcon ProgramIcon();

}  // namespace framefit
