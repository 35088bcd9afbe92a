// A test tool, not part of the program: drags one file from a small window of its own and lets
// go of it at a point of the screen, as a person drags a file out of a file manager. The pointer
// is moved by XTest (press, a path of small steps, a pause, release), so the window under it gets
// a real X drag and drop (XDND), the way a desktop delivers one. Made for Xvfb.
//
//   framefit_drag_source FILE X Y
//
// Exit status: 0 the window at (X, Y) took the file, 1 it refused it, 2 wrong usage or no X
// display with the XTEST extension, 3 the drag never ended. The file goes as a file URL
// percent-encoded from its bytes, so a name that is not UTF-8 stays the same file.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int ShowMilliseconds = 1000;  // for the source window to be mapped before the press
constexpr int Steps = 30;               // small moves, so every window on the way sees the drag
constexpr int StepMilliseconds = 20;
// Held still over the target before letting go, as a hand does: the target has answered the last
// move when the drop comes.
constexpr int HoldMilliseconds = 300;
// The target asks for the file's address once more on the drop, after the drag has ended here.
constexpr int AnswerMilliseconds = 2000;
constexpr int GiveUpMilliseconds = 20000;

class DragSource final : public QLabel {
 public:
  DragSource(Display* display, QByteArray file_url, QPoint target)
      : QLabel(QStringLiteral("drag me")), XDisplay(display), FileUrl(std::move(file_url)), Target(target) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    auto* mime_data = new QMimeData;
    mime_data->setData(QStringLiteral("text/uri-list"), FileUrl + "\r\n");
    auto* drag = new QDrag(this);
    drag->setMimeData(mime_data);
    // The pointer travels to the target while exec() runs the drag's own loop.
    const QPoint start = event->globalPosition().toPoint();
    for (int step = 1; step <= Steps; ++step) {
      QTimer::singleShot(step * StepMilliseconds, this, [this, start, step] {
        const QPoint at = start + (Target - start) * step / Steps;
        XTestFakeMotionEvent(XDisplay, -1, at.x(), at.y(), 0);
        XFlush(XDisplay);
      });
    }
    QTimer::singleShot(Steps * StepMilliseconds + HoldMilliseconds, this, [this] {
      XTestFakeButtonEvent(XDisplay, 1, False, 0);
      XFlush(XDisplay);
    });
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    if (action == Qt::IgnoreAction) {
      QApplication::exit(1);
      return;
    }
    QTimer::singleShot(AnswerMilliseconds, qApp, [] { QApplication::exit(0); });
  }

 private:
  Display* XDisplay;
  QByteArray FileUrl;
  QPoint Target;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fputs("usage: framefit_drag_source FILE X Y\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (display == nullptr || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fputs("framefit_drag_source: no X display with the XTEST extension\n", stderr);
    return 2;
  }
  const std::string path = std::filesystem::absolute(argv[1]).string();
  const QByteArray url = "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
  DragSource source(display, url, QPoint(std::atoi(argv[2]), std::atoi(argv[3])));
  source.setGeometry(10, 10, 120, 40);
  source.show();
  // Press the button over the window once it is up: its press handler starts the drag.
  QTimer::singleShot(ShowMilliseconds, &source, [display, &source] {
    const QPoint middle = source.mapToGlobal(source.rect().center());
    XTestFakeMotionEvent(display, -1, middle.x(), middle.y(), 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
  });
  QTimer::singleShot(GiveUpMilliseconds, &application, [] { QApplication::exit(3); });
  const int status = QApplication::exec();
  XCloseDisplay(display);
  return status;
}
