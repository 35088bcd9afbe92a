// Enters the worker's sandbox and then does one thing, as its arguments say; the sandbox tests run
// it as a real process per case. Not part of the product.
//   sandbox_probe MODE ACTION [PATH...]
// MODE: "sandbox" (EnterSandbox, as the worker does), "measuring" (the measuring worker's: its
// private /tmp, then EnterSandbox with /tmp writable), "filesystem" (RestrictFileSystem alone),
// "none", or "sandbox-after-thread" (EnterSandbox while another thread runs, which it refuses).
// FRAMEFIT_SANDBOX_TEST (process/worker_side/sandbox.h) acts on it as on the workers.
// Before anything else it starts like the programs (StartProgram, no report command); then it
// states what the sandbox put in place on standard error:
//   "sandbox: landlock ABI 7, memory limit 1073741824 bytes" (ABI 0: no Landlock; the measuring
//   worker's limit in mode "measuring"; "no memory limit" in an AddressSanitizer build).
// ACTION:
//   read PATH         prints the file's first 4 bytes
//   thread            a thread waits on a condition with a deadline, as a watchdog does, and
//                     allocates; prints "thread ran"
//   allocate          asks operator new for 2 GiB; prints "allocated" if it gets them
//   analyse PATH...   AnalyzeFile with the real media library on each file in turn; prints the
//                     path on a line of its own before it starts on the file, then the InfoMemo
//                     text, so that a run the library ends with a fault shows on which file
//   anything else     one call that the sandbox forbids (socket, connect, execve, fork, ptrace,
//                     process_vm_readv, open-create, open-write, open-readwrite, open-truncate,
//                     open-append, creat, unlink, rename, mkdir, symlink, link, truncate, chmod,
//                     prctl-name: names the thread, prctl-dumpable: clears its dumpable flag),
//                     PATH its target; prints "ACTION: ok" and exits 0 when the call succeeds,
//                     "ACTION: <reason>" and exits 1 when it fails. rename gives PATH the name
//                     PATH.renamed, link makes PATH.link, symlink makes PATH point at "/".
// Exit status 2: wrong arguments, or the sandbox could not be entered (the reason on stderr).

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure_client/measure_wire.h"
#include "process/worker_protocol.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "tests/media/analyze_into_boxes.h"
#include "media/media_library.h"
#include "startup/startup.h"
#include "process/worker_side/sandbox.h"

namespace {

using framefit::SandboxReport;

// Volatile, so that the compiler cannot drop the allocation whose result nobody reads.
volatile std::size_t huge_size = std::size_t{2} << 30;  // 2 GiB: twice the worker's limit
void* volatile allocation_sink = nullptr;

int Report(const std::string& action, long result) {
  if (result < 0) {
    std::cout << action << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::cout << action << ": ok\n";
  return 0;
}

int ReadStart(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return Report("read", -1);
  char bytes[4];
  const ssize_t count = read(fd, bytes, sizeof bytes);
  close(fd);
  if (count < 0) return Report("read", -1);
  std::cout.write(bytes, count) << "\n";
  return 0;
}

int RunThread() {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::vector<char> buffer(1 << 20, 'x');  // the thread's first allocation makes its own heap
    std::unique_lock lock(mutex);
    finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
  });
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  std::cout << "thread ran\n";
  return 0;
}

int Analyse(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    framefit::MediaState state;
    framefit::MemoryTexts texts;
    texts.WriteText(framefit::TextName::VideoFileEdit, path);
    std::cout << path << std::endl;
    framefit::AnalyzeFile(framefit::SystemMediaLibrary(), state, texts);
    std::cout << texts.ReadText(framefit::TextName::InfoMemo);
  }
  return 0;
}

// The forbidden calls. connect uses a socket made before the sandbox, which socket() itself
// would not get past it.
int Forbidden(const std::string& action, const std::string& path, int early_socket) {
  const char* target = path.c_str();
  const std::map<std::string, std::function<long()>> calls = {
      {"socket", [] { return socket(AF_INET, SOCK_STREAM, 0); }},
      {"connect",
       [&] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path + 1, "framefit-sandbox-probe");  // abstract: touches no file
         return connect(early_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
       }},
      {"execve",
       [] {
         char* const argv[] = {const_cast<char*>("/bin/echo"), const_cast<char*>("execve: ok"), nullptr};
         return execve(argv[0], argv, nullptr);
       }},
      {"fork",
       [] {
         const pid_t child = fork();
         if (child == 0) _exit(0);
         if (child > 0) waitpid(child, nullptr, 0);
         return child;
       }},
      {"ptrace", [] { return ptrace(PTRACE_ATTACH, getpid(), nullptr, nullptr); }},
      {"process_vm_readv",
       [] {
         char source = 'x';
         char copy = 0;
         const iovec local{&copy, 1};
         const iovec remote{&source, 1};
         return process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
       }},
      {"open-create", [&] { return open(target, O_WRONLY | O_CREAT | O_EXCL, 0600); }},
      {"open-write", [&] { return open(target, O_WRONLY); }},
      {"open-readwrite", [&] { return open(target, O_RDWR); }},
      {"open-truncate", [&] { return open(target, O_RDONLY | O_TRUNC); }},  // empties it all the same
      {"open-append", [&] { return open(target, O_RDONLY | O_APPEND); }},
      {"creat", [&] { return creat(target, 0600); }},
      {"unlink", [&] { return unlink(target); }},
      {"rename", [&] { return rename(target, (path + ".renamed").c_str()); }},
      {"mkdir", [&] { return mkdir(target, 0700); }},
      {"symlink", [&] { return symlink("/", target); }},
      {"link", [&] { return link(target, (path + ".link").c_str()); }},
      {"truncate", [&] { return truncate(target, 0); }},
      {"chmod", [&] { return chmod(target, 0777); }},
      {"prctl-name", [] { return prctl(PR_SET_NAME, "framefit-probe"); }},
      {"prctl-dumpable", [] { return prctl(PR_SET_DUMPABLE, 0); }},
  };
  const auto call = calls.find(action);
  if (call == calls.end()) {
    std::cerr << "sandbox_probe: unknown action " << action << "\n";
    return 2;
  }
  return Report(action, call->second());
}

}  // namespace

int main(int argc, char** argv) {
  framefit::StartProgram({});
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::cerr << "usage: sandbox_probe sandbox|measuring|filesystem|none|sandbox-after-thread ACTION [PATH...]\n";
    return 2;
  }
  const std::string& mode = args[0];
  const std::string& action = args[1];
  const std::vector<std::string> paths(args.begin() + 2, args.end());
  const int early_socket = action == "connect" ? socket(AF_UNIX, SOCK_STREAM, 0) : -1;

  SandboxReport report;
  std::uint64_t memory_limit = framefit::WorkerAddressSpaceBytes;
  try {
    if (mode == "sandbox") {
      report = framefit::EnterSandbox();
    } else if (mode == "measuring") {
      framefit::MakePrivateTemporaryFolder();
      memory_limit = framefit::MeasureWorkerAddressSpaceBytes;
      report = framefit::EnterSandbox({memory_limit, "/tmp"});
    } else if (mode == "sandbox-after-thread") {
      std::thread waiting([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
      waiting.detach();
      report = framefit::EnterSandbox();
    } else if (mode == "filesystem") {
      report.LandlockAbi = framefit::RestrictFileSystem();
    } else if (mode != "none") {
      std::cerr << "sandbox_probe: unknown mode " << mode << "\n";
      return 2;
    }
  } catch (const framefit::SandboxError& error) {
    std::cerr << "sandbox_probe: " << error.what() << "\n";
    return 2;
  }
  std::cerr << "sandbox: landlock ABI " << report.LandlockAbi << ", "
            << (report.MemoryLimited ? "memory limit " + std::to_string(memory_limit) + " bytes"
                                      : std::string("no memory limit"))
            << "\n";

  if (action == "read" && paths.size() == 1) return ReadStart(paths[0]);
  if (action == "thread") return RunThread();
  if (action == "allocate") {
    allocation_sink = ::operator new(huge_size);
    std::cout << "allocated\n";
    return 0;
  }
  if (action == "analyse") return Analyse(paths);
  return Forbidden(action, paths.empty() ? std::string() : paths[0], early_socket);
}
