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
  try {
    MakePrivateTemporaryFolder();
    EnterSandbox({MeasureWorkerAddressSpaceBytes, "/tmp"});
  } catch (const SandboxError& error) {
    std::fprintf(stderr, "framefit-measure-worker: will not measure files without its sandbox: %s\n", error.what());
    return WorkerExitNoSandbox;
  }
  return ServeMeasurements(STDIN_FILENO, STDOUT_FILENO, "/tmp");
}

}  // namespace framefit
