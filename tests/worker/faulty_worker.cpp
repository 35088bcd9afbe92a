// A worker program for the tests only: the real worker (RunWorker, its sandbox, the real media
// library), except that opening a file whose name ends in one of the names below misbehaves the
// way a hostile file could make the library misbehave. Built beside the tests, never installed.
//   crash-here.avi   a segmentation fault (SIGSEGV)
//   eat-memory.avi   asks for more memory than the worker's address-space limit
//   forbidden.avi    opens a socket, a call the system-call filter forbids
//   hang-here.avi    sleeps for good, deaf to the deadline's request to stop
//   slow.avi         sleeps 2 seconds, then opens the file as the real worker does
//   close-and-stay.avi  closes its socket (standard input and output) and sleeps for good
// With FAULTY_WORKER_START_DELAY_MS=N in its environment it sleeps N ms before it starts, as a
// worker does that waits for a processor while many others load the library.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "process/worker_protocol.h"
#include "media/media_library.h"
#include "worker/serve.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer would catch the fault and exit with status 1; the programs must see the signal,
// as they do from the real worker.
extern "C" const char* __asan_default_options() { return "handle_segv=0"; }
#endif

namespace {

// Keeps the allocation from being optimised away.
char* volatile Eaten = nullptr;

class FaultyLibrary final : public framefit::MediaLibrary {
 public:
  explicit FaultyLibrary(MediaLibrary& library) : Library(library) {}

  std::size_t Open(Handle handle, const std::wstring& file_name) override {
    if (file_name.ends_with(L"crash-here.avi")) std::raise(SIGSEGV);
    if (file_name.ends_with(L"eat-memory.avi")) Eaten = new char[2 * framefit::WorkerAddressSpaceBytes];
    if (file_name.ends_with(L"forbidden.avi")) socket(AF_INET, SOCK_STREAM, 0);
    if (file_name.ends_with(L"hang-here.avi")) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (file_name.ends_with(L"slow.avi")) std::this_thread::sleep_for(std::chrono::seconds(2));
    if (file_name.ends_with(L"close-and-stay.avi")) {
      close(STDIN_FILENO);
      close(STDOUT_FILENO);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return Library.Open(handle, file_name);
  }

  Handle New() override { return Library.New(); }
  void Option(const std::wstring& name, const std::wstring& value) override { Library.Option(name, value); }
  void Inform(Handle handle) override { Library.Inform(handle); }
  std::wstring Get(Handle handle, framefit::StreamKind kind, const std::wstring& parameter) override {
    return Library.Get(handle, kind, parameter);
  }
  std::wstring GetNumbered(Handle handle, framefit::StreamKind kind, std::size_t number, const std::wstring& parameter) override {
    return Library.GetNumbered(handle, kind, number, parameter);
  }
  std::string GetA(Handle handle, framefit::StreamKind kind, const std::string& parameter) override {
    return Library.GetA(handle, kind, parameter);
  }
  void RequestTerminate(Handle handle) override { Library.RequestTerminate(handle); }
  void Close(Handle handle) override { Library.Close(handle); }
  void Delete(Handle handle) override { Library.Delete(handle); }

 private:
  MediaLibrary& Library;
};

}  // namespace

int main() {
  if (const char* delay = std::getenv("FAULTY_WORKER_START_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  FaultyLibrary library(framefit::SystemMediaLibrary());
  return framefit::RunWorker(library);
}
