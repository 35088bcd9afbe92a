// bare_window: the least a Qt Widgets program does to show a window (the toolkit's start, one
// empty top-level widget of framefit's client size), for `make bench` to put framefit's start-up
// beside. Its caption is "bare Qt window"; it ends when the window is closed.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare Qt window"));
  window.resize(405, 295);  // framefit's client area
  window.show();
  return QApplication::exec();
}
