#include "ui/application.h"

#include <unistd.h>

#include <cstring>

#include "ui/program_icon.h"

namespace framefit {
namespace {

// While the QApplication is being constructed, every message is about starting the platform: a
// fatal one means there is no window to show, and the warnings before it only explain that.
void StartMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, NoDisplayMessage, std::strlen(NoDisplayMessage));
  _exit(1);
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  const QtMessageHandler previous = qInstallMessageHandler(StartMessageHandler);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  QApplication::setWindowIcon(ProgramIcon());
  return application;
}

}  // namespace framefit
