// The real `framefit` program on a private X server (Xvfb): its window shows with the caption,
// size and place it should have, and it ends with status 0 when closed the way the frame's close
// box closes it (a WM_DELETE_WINDOW request). The fault box of the report-only mode likewise.
// Another program drags files onto the window through the X server's drag and drop (XDND).

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr int ScreenWidth = 800;
constexpr int ScreenHeight = 600;

// The program sees the private display and no other platform.
pid_t Spawn(const std::vector<std::string>& args, const std::string& display, int keep_fd = -1) {
  framefit::test::EnvironmentChanges env{"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return framefit::test::StartProcess(args, env, keep_fd);
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may vanish while we look

class AppWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    Xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                   std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24",
                   "-nolisten", "tcp"},
                  "", pipe_fds[1]);
    close(pipe_fds[1]);
    std::string number;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start (is it installed?)";
    DisplayName = ":" + number;
    Connection = XOpenDisplay(DisplayName.c_str());
    ASSERT_NE(Connection, nullptr);
    XSetErrorHandler(IgnoreXErrors);
  }

  void TearDown() override {
    framefit::test::StopProcess(Program);
    if (Connection != nullptr) XCloseDisplay(Connection);
    if (Xvfb > 0) {
      kill(Xvfb, SIGTERM);
      waitpid(Xvfb, nullptr, 0);
    }
  }

  // The mapped top-level window with this caption, once it shows (no window manager: the
  // program's windows are the root's own children).
  std::optional<Window> WaitForWindow(const std::string& caption) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      Window root_back, parent;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(Connection, DefaultRootWindow(Connection), &root_back, &parent, &children, &count)) {
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
          XWindowAttributes attributes;
          char* name = nullptr;
          if (XGetWindowAttributes(Connection, children[i], &attributes) &&
              attributes.map_state == IsViewable && XFetchName(Connection, children[i], &name) && name) {
            if (caption == name) found = children[i];
            XFree(name);
          }
        }
        if (children) XFree(children);
        if (found) return found;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // What the frame's close box sends.
  void RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(Connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(Connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(Connection, window, False, NoEventMask, &event);
    XFlush(Connection);
  }

  pid_t Xvfb = -1;
  pid_t Program = -1;
  std::string DisplayName;
  Display* Connection = nullptr;
};

TEST_F(AppWindowTest, WindowShowsCentredAndClosingItEndsTheProgramWithStatusZero) {
  Program = Spawn({FRAMEFIT_BINARY, framefit::test::FixturePath("xvid_mp3.avi"), "ignored"},
                   DisplayName);
  const std::optional<Window> window = WaitForWindow("Calc the best size for XviD 1.1");
  ASSERT_TRUE(window.has_value()) << "the main window never showed";

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(Connection, *window, &attributes));
  EXPECT_EQ(attributes.width, 405);
  EXPECT_EQ(attributes.height, 295);
  EXPECT_EQ(attributes.x, (ScreenWidth - 405) >> 1);
  EXPECT_EQ(attributes.y, (ScreenHeight - 295) >> 1);

  RequestClose(*window);
  EXPECT_EQ(framefit::test::WaitForExit(Program, 10s), std::optional<int>(0));
  Program = -1;
}

TEST_F(AppWindowTest, AFileDraggedOntoTheWindowIsTakenAndAFolderIsRefused) {
  Program = Spawn({FRAMEFIT_BINARY}, DisplayName);
  const std::optional<Window> window = WaitForWindow("Calc the best size for XviD 1.1");
  ASSERT_TRUE(window.has_value()) << "the main window never showed";
  // Let go over the summary memo: (8, 48) to (249, 169) in the window.
  const std::string x = std::to_string(((ScreenWidth - 405) >> 1) + 100);
  const std::string y = std::to_string(((ScreenHeight - 295) >> 1) + 100);
  const auto drag = [&](const std::string& path) {
    return framefit::test::RunProcess(FRAMEFIT_DRAG_SOURCE, {path, x, y},
                                      {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY=" + DisplayName});
  };
  const framefit::test::ProcessResult file = drag(framefit::test::FixturePath("xvid_mp3.avi"));
  EXPECT_EQ(file.ExitStatus, 0) << file.Err;  // the window took it
  const framefit::test::ProcessResult folder = drag(framefit::test::FixturePath());
  EXPECT_EQ(folder.ExitStatus, 1) << folder.Err;  // refused

  // The program goes on and ends as usual.
  RequestClose(*window);
  EXPECT_EQ(framefit::test::WaitForExit(Program, 10s), std::optional<int>(0));
  Program = -1;
}

TEST_F(AppWindowTest, FaultReportModeShowsTheErrorBoxAndEndsWithStatusZero) {
  Program = Spawn({FRAMEFIT_BINARY, "--fault-report", "Runtime error 216 at 00401A2C"}, DisplayName);
  const std::optional<Window> box = WaitForWindow("Error");
  ASSERT_TRUE(box.has_value()) << "the fault box never showed";
  RequestClose(*box);
  EXPECT_EQ(framefit::test::WaitForExit(Program, 10s), std::optional<int>(0));
  Program = -1;
}

}  // namespace
