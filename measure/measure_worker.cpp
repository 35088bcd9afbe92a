#include "measure/measure_worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "measure_client/measure_wire.h"
#include "process/wire.h"
#include "process/worker_protocol.h"
#include "measure/measure_sizes.h"
#include "process/worker_side/sandbox.h"
#include "process/worker_side/worker_pipe.h"

namespace framefit {
namespace {

// glibc gives each thread that allocates an arena of its own, each reserving 64 MiB of address
// space; the encoders' threads would spend the address-space limit on reservations.
constexpr int MallocArenas = 4;

bool WriteText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteMessage(fd, text);  // one write, as /proc's id maps require
  close(fd);
  return written;
}

// A /tmp of this process's own: the system's /tmp as the lower layer of an overlay whose upper
// layer is a new tmpfs (on /dev/shm, which nothing here uses), so that every file of the system's
// /tmp can still be read and measured, while what the encoders write (libxvid: always in /tmp)
// goes to the tmpfs and never reaches the system's /tmp. false where the kernel does not let an
// unprivileged process make user and mount namespaces or an overlay in them; the system's /tmp is
// used then.
bool PrivateTemporaryFolder() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // The same ids inside, so that files keep their owners and permissions mean what they did.
  WriteText("/proc/self/setgroups", "deny");
  if (!WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // Two-pass statistics take kilobytes per sampled frame; 64 MiB is far more than any needs.
  if (mount("framefit-measure", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64m,mode=0700") != 0)
    return false;
  if (mkdir("/dev/shm/upper", 0700) != 0 || mkdir("/dev/shm/work", 0700) != 0) return false;
  return mount("framefit-measure", "/tmp", "overlay", MS_NOSUID | MS_NODEV | MS_NOEXEC,
               "lowerdir=/tmp,upperdir=/dev/shm/upper,workdir=/dev/shm/work") == 0;
}


}  // namespace

int ServeMeasurements(int in_fd, int out_fd, const char* writable_folder) {
  SampleCache cache;
  std::mutex out_mutex;  // progress comes from the rows' threads
  bool out_open = true;
  const auto send = [&](const WorkerAnswer& answer) {
    std::lock_guard lock(out_mutex);
    if (out_open) out_open = WriteMessage(out_fd, EncodeWorkerAnswer(answer));
  };
  for (;;) {
    const std::optional<std::string> message = ReadMessage(in_fd);
    if (!message) return 0;  // the program closed its end: done
    WorkerRequest request;
    try {
      request = DecodeWorkerRequest(*message);
    } catch (const WireError&) {
      return 1;
    }
    send(MeasureStarted{});  // the program's deadline for this request counts from here
    if (const auto* measure = std::get_if<MeasureRequest>(&request)) {
      send(MeasureFile(*measure, writable_folder, [&send](const MeasureProgress& progress) { send(progress); }, nullptr,
                       &cache));
    } else {
      send(DetectFileBorders(std::get<BorderRequest>(request), nullptr, &cache));
    }
    if (!out_open) return 0;
  }
}

int RunMeasureWorker() {
  BindWorkerToItsProgram();
  mallopt(M_ARENA_MAX, MallocArenas);
  av_log_set_level(AV_LOG_QUIET);
  setenv("SVT_LOG", "1", 1);  // SVT-AV1 writes its banner to standard error unless told: errors only
  PrivateTemporaryFolder();
  try {
    EnterSandbox({MeasureWorkerAddressSpaceBytes, "/tmp"});
  } catch (const SandboxError& error) {
    std::fprintf(stderr, "framefit-measure-worker: will not measure files without its sandbox: %s\n", error.what());
    return WorkerExitNoSandbox;
  }
  return ServeMeasurements(STDIN_FILENO, STDOUT_FILENO, "/tmp");
}

}  // namespace framefit
