#include "measure/measure_worker.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "encode/make_file.h"
#include "measure_client/measure_wire.h"
#include "process/wire.h"
#include "process/worker_protocol.h"
#include "measure/measure_sizes.h"
#include "measure/memory_bound.h"
#include "process/worker_side/sandbox.h"
#include "process/worker_side/worker_pipe.h"

namespace framefit {
namespace {

void CloseAll(const std::vector<int>& files) {
  for (const int file : files) close(file);
}

// Whether file is a regular file, open for writing and empty, as the program makes each part.
bool EmptyWritableFile(int file) {
  struct stat about {};
  const int mode = fcntl(file, F_GETFL);
  return mode >= 0 && ((mode & O_ACCMODE) == O_WRONLY || (mode & O_ACCMODE) == O_RDWR) && fstat(file, &about) == 0 &&
         S_ISREG(about.st_mode) && about.st_size == 0;
}

// The making asked, into files (the descriptors that came beside the request, one a part).
MakeResult MakeInto(const MakeFileRequest& asked, const std::vector<int>& files, const char* writable_folder,
                    const MakeProgressCallback& progress) {
  const auto started = std::chrono::steady_clock::now();
  MakeResult result;
  if (files.size() != static_cast<std::size_t>(asked.Parts) || !std::all_of(files.begin(), files.end(), EmptyWritableFile)) {
    result.Stop = MakeStop::CannotWrite;
    result.Reason = "the file cannot be written: the program sent no empty file open for writing for each part";
    return result;
  }
  try {
    const MadeFile made = MakeFile(asked, files, writable_folder, progress, nullptr);
    result.Bytes = made.Bytes;
    result.PartBytes = made.PartBytes;
    result.VideoBytes = made.VideoBytes;
    result.Frames = made.Frames;
    result.BitsPerSecond = made.BitsPerSecond;
    result.AchievedVideoBitsPerSecond = made.AchievedVideoBitsPerSecond;
    result.Attempts = made.Attempts;
    result.Ssim = made.Ssim;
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
    std::vector<int> files;  // a making's parts, sent beside its request
    const std::optional<std::string> message = ReadMessageWithFiles(in_fd, files);
    if (!message) return 0;  // the program closed its end: done
    WorkerRequest request;
    try {
      request = DecodeWorkerRequest(*message);
    } catch (const WireError&) {
      CloseAll(files);
      return 1;
    }
    send(MeasureStarted{});  // the program's deadline for this request counts from here
    if (const auto* measure = std::get_if<MeasureRequest>(&request)) {
      send(MeasureFile(*measure, writable_folder, [&send](const MeasureProgress& progress) { send(progress); }, nullptr,
                       &cache));
    } else if (const auto* make = std::get_if<MakeFileRequest>(&request)) {
      send(MakeInto(*make, files, writable_folder, [&send](const MakeProgress& progress) { send(progress); }));
    } else {
      send(DetectFileBorders(std::get<BorderRequest>(request), nullptr, &cache));
    }
    CloseAll(files);  // the files are the program's to name; the worker keeps no hold on them
    if (!out_open) return 0;
  }
}

int RunMeasureWorker() {
  BindWorkerToItsProgram();
  SetUpMeasuringHeap();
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
