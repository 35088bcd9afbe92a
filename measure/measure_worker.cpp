#include "measure/measure_worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "encode/make_file.h"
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

// The making asked, into file (the descriptor that came beside the request; -1 when none did).
// The file must be a regular one, open for writing and empty: the program made it for this.
MakeResult MakeInto(const MakeFileRequest& asked, int file, const char* writable_folder,
                    const MakeProgressCallback& progress) {
  const auto started = std::chrono::steady_clock::now();
  MakeResult result;
  struct stat about {};
  const int mode = file < 0 ? -1 : fcntl(file, F_GETFL);
  if (mode < 0 || ((mode & O_ACCMODE) != O_WRONLY && (mode & O_ACCMODE) != O_RDWR) || fstat(file, &about) != 0 ||
      !S_ISREG(about.st_mode) || about.st_size != 0) {
    result.Stop = MakeStop::CannotWrite;
    result.Reason = "the file cannot be written: the program sent no empty file open for writing";
    return result;
  }
  MakeRequest request;
  request.Source = asked.Path;
  request.Codec = asked.Codec;
  request.Size = asked.Size;
  request.Crop = asked.Crop;
  request.FileContainer = asked.FileContainer;
  request.BitsPerSecond = asked.BitsPerSecond;
  request.TargetBytes = asked.TargetBytes;
  request.KeepAudio = asked.KeepAudio;
  request.Threads = static_cast<int>(asked.Jobs);
  request.Preset = asked.Preset;
  try {
    const MadeFile made = MakeFile(request, std::span<const int>(&file, 1), writable_folder, progress, nullptr);
    result.Bytes = made.Bytes;
    result.VideoBytes = made.VideoBytes;
    result.Frames = made.Frames;
    result.BitsPerSecond = made.BitsPerSecond;
    result.AchievedVideoBitsPerSecond = made.AchievedVideoBitsPerSecond;
    result.Attempts = made.Attempts;
    result.Video = {made.Settings.FrameRate.num, made.Settings.FrameRate.den, made.Settings.PixelAspect.num,
                    made.Settings.PixelAspect.den, made.Settings.KeyFrameInterval, made.Settings.Threads};
  } catch (const MakeFailure& failure) {
    result.Stop = failure.Stop;
    result.Reason = failure.what();
  }
  result.SecondsTaken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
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
    int file = -1;  // a making's output, sent beside its request
    const std::optional<std::string> message = ReadMessageWithFile(in_fd, file);
    if (!message) return 0;  // the program closed its end: done
    WorkerRequest request;
    try {
      request = DecodeWorkerRequest(*message);
    } catch (const WireError&) {
      if (file >= 0) close(file);
      return 1;
    }
    send(MeasureStarted{});  // the program's deadline for this request counts from here
    if (const auto* measure = std::get_if<MeasureRequest>(&request)) {
      send(MeasureFile(*measure, writable_folder, [&send](const MeasureProgress& progress) { send(progress); }, nullptr,
                       &cache));
    } else if (const auto* make = std::get_if<MakeFileRequest>(&request)) {
      send(MakeInto(*make, file, writable_folder, [&send](const MakeProgress& progress) { send(progress); }));
    } else {
      send(DetectFileBorders(std::get<BorderRequest>(request), nullptr, &cache));
    }
    if (file >= 0) close(file);  // the file is the program's to name; the worker keeps no hold on it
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
