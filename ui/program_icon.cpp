/*
 * Builds the program icon from one resource PNG per listed size, and prefers the desktop theme's
 * "framefit" icon when the theme has one.
 */
#include "ui/program_icon.h"

#include <QString>

namespace framefit {

QIcon BuiltInProgramIcon() {
  QIcon icon;
  for (int size : ProgramIconSizes) {
    icon.addFile(QStringLiteral(":/icons/%1x%1/framefit.png").arg(size), QSize(size, size));
  }
  return icon;
}

QIcon ProgramIcon() {
  return QIcon::fromTheme(QStringLiteral("framefit"), BuiltInProgramIcon());
}

}  // namespace framefit
