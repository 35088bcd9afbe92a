// wait_for_window: how long a window program takes from its start until its window is mapped on
// the X display named by DISPLAY (`make bench` runs it under Xvfb, where no window manager stands
// in between, so the program's top-level windows are the root's own children).
//
// usage: wait_for_window CAPTION COMMAND [ARG...] [--then COMMAND [ARG...]]...
//
// Every command but the last runs to its end first, one after another, its output discarded (the
// comparison "mediainfo FILE, then a bare window" is one measurement). The last command is started
// and the tool waits for a MapNotify, seen through SubstructureNotify on the root, of a window
// whose WM_NAME is CAPTION. It then prints the milliseconds from the start of the first command to
// that event (e.g. "83.412"), asks the window to close as a frame's close box does
// (WM_DELETE_WINDOW) and waits for the program to end, killing it after 10 s. Exit status 0, or 1
// when the window did not show within 20 s or a command could not be run or failed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto ShowLimit = 20s;
constexpr auto CloseLimit = 10s;

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may be gone when we look

// Starts argv with standard output (and, for the commands run first, standard error) on
// /dev/null; the pid, or -1.
pid_t Start(std::vector<char*> argv, bool quiet_errors) {
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet_errors) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "wait_for_window: cannot run %s: %s\n", argv[0], std::strerror(error));
    return -1;
  }
  return pid;
}

bool HasCaption(Display* display, Window window, const std::string& caption) {
  XTextProperty name{};
  if (XGetTextProperty(display, window, &name, XA_WM_NAME) == 0 || name.value == nullptr) return false;
  const bool same = name.format == 8 &&
                    std::string(reinterpret_cast<const char*>(name.value), name.nitems) == caption;
  XFree(name.value);
  return same;
}

void RequestClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The program's exit status once it has ended, killing it at the limit (status -1 then).
int EndOf(pid_t pid) {
  const auto limit = Clock::now() + CloseLimit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= limit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      std::fprintf(stderr, "wait_for_window: the program did not end when its window was closed\n");
      return -1;
    }
    std::this_thread::sleep_for(1ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wait_for_window CAPTION COMMAND [ARG...] [--then COMMAND [ARG...]]...\n");
    return 1;
  }
  const std::string caption = argv[1];
  std::vector<std::vector<char*>> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--then") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  for (const auto& command : commands) {
    if (command.empty()) {
      std::fprintf(stderr, "wait_for_window: an empty command\n");
      return 1;
    }
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wait_for_window: cannot open the display named by DISPLAY\n");
    return 1;
  }
  XSetErrorHandler(IgnoreXErrors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);  // the selection is in place before anything starts

  const auto begun = Clock::now();
  for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
    const pid_t pid = Start(commands[i], true);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "wait_for_window: %s failed\n", commands[i][0]);
      return 1;
    }
  }
  const pid_t program = Start(commands.back(), false);
  if (program < 0) return 1;

  std::optional<Window> shown;
  const int connection = ConnectionNumber(display);
  while (!shown) {
    while (!shown && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && HasCaption(display, event.xmap.window, caption)) shown = event.xmap.window;
    }
    if (shown) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(begun + ShowLimit - Clock::now());
    if (left <= 0ms) break;
    pollfd ready{connection, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  const std::chrono::duration<double, std::milli> elapsed = Clock::now() - begun;
  if (!shown) {
    std::fprintf(stderr, "wait_for_window: no window \"%s\" was mapped within %lld s\n", caption.c_str(),
                 static_cast<long long>(ShowLimit.count()));
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    return 1;
  }
  std::printf("%.3f\n", elapsed.count());
  std::fflush(stdout);

  RequestClose(display, *shown);
  const int status = EndOf(program);
  XCloseDisplay(display);
  return status == 0 ? 0 : 1;
}
