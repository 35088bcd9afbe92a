/*
 * Runs measurements and border detection in a separate, reused worker process and turns its end
 * into a MeasureStop with plain words. Measure and DetectBorders go through Run, which checks the
 * file, makes its path absolute and calls Ask. Ask starts the worker when needed, sends one
 * request and waits until an answer, a cancel, a timeout or the worker's end. Every progress frame
 * resets the deadline to what MeasureDeadline gives for the rows left.
 */
#include "analysis/measure_workers.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "analysis/wire_format.h"
#include "analysis/worker_protocol.h"
#include "framefit_config.h"
#include "startup/regular_file.h"

namespace framefit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How often the cancel flag is read while an answer is awaited.
constexpr std::chrono::milliseconds WaitStep{10};

}  // namespace

// X265 and Av1, and any value outside the enum, reach the return after the switch: four times the
// per-pixel cost of Xvid and X264.
double SecondsPerPixelFrame(MeasureCodec codec) {
  switch (codec) {
    case MeasureCodec::Xvid:
    case MeasureCodec::X264:
      return 2e-6;
    case MeasureCodec::X265:
    case MeasureCodec::Av1:
      break;
  }
  return 8e-6;
}

std::chrono::milliseconds MeasureDeadline(MeasureCodec codec, const MeasureProgress& progress) {
  // Never negative: a Done at or past Total leaves only the single leading RowSeconds.
  const double rows = progress.Total > progress.Done ? progress.Total - progress.Done : 0;
  // Example: Total 5, Done 2, SampleFrames 10, PicturePixels 414720 (720x576), Xvid. Each row
  // costs RowSeconds + 10 * 414720 * 2e-6 = RowSeconds + 8.2944 s, so seconds = 4 * RowSeconds +
  // 24.8832.
  const double seconds = RowSeconds +
      rows * (RowSeconds + static_cast<double>(progress.SampleFrames) * static_cast<double>(progress.PicturePixels) *
                               SecondsPerPixelFrame(codec));
  // The inner min caps seconds before the cast to int64, so a huge estimate cannot overflow; ceil
  // rounds up to whole milliseconds.
  return std::min(MaxAnalysisTimeout, std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(
                                          std::min(seconds, static_cast<double>(MaxAnalysisTimeout.count()) / 1000.0) * 1000.0))));
}

std::string DefaultMeasureWorkerProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / FRAMEFIT_MEASURE_WORKER_FROM_BIN).lexically_normal().string();
}

MeasureWorker::MeasureWorker(MeasureWorkerSettings settings) : Settings(std::move(settings)) {}

MeasureWorker::~MeasureWorker() { CloseWorkerProcess(Process, Clock::now() + WorkerKillGrace); }

std::optional<WorkerAnswer> MeasureWorker::Ask(const WorkerRequest& request, MeasureCodec codec,
                                               const MeasureProgressHandler& progress, const std::atomic<bool>* cancel,
                                               Failure& failure) {
  // A worker that died between calls is reaped first, so its end is not taken for this request's.
  if (EndedOnItsOwn(Process)) EndWorkerProcess(Process, false);
  if (!Process.Running()) {
    if (const auto error = StartWorkerProcess(Settings.Program, Process)) {
      failure = {MeasureStop::WorkerUnavailable, "the measuring worker could not run: " + *error};
      return std::nullopt;
    }
  }
  // The fixed DecodeTimeout applies until the first progress frame; each frame then replaces it.
  std::chrono::milliseconds allowed = Settings.DecodeTimeout;
  Clock::time_point kill_at = Clock::now() + allowed;
  SendFrame(Process, EncodeWorkerRequest(request));  // a worker that has gone shows at its pipe
  std::string buffer;
  // end(true) kills the worker and leaves failure for the caller to set. end(false) reaps a worker
  // whose pipe ended and words why it ended from its wait status.
  const auto end = [&](bool killed) {
    const int status = EndWorkerProcess(Process, killed);
    if (killed) return;
    const WorkerEnd why = WhyWorkerEnded(status);
    switch (why.Kind) {
      case WorkerEndKind::Filtered:
        failure = {MeasureStop::Filtered, "the measuring worker made a call its system-call filter forbids"};
        return;
      case WorkerEndKind::OutOfMemory:
        failure = {MeasureStop::OutOfMemory,
                   std::string("the measuring worker ran out of its ") + MeasureWorkerAddressSpaceText + " of memory"};
        return;
      case WorkerEndKind::NoSandbox:
        failure = {MeasureStop::WorkerUnavailable, "the measuring worker could not run: " + why.Detail};
        return;
      case WorkerEndKind::Crashed:
        failure = {MeasureStop::Crashed, "the measuring worker crashed (" + why.Detail + ")"};
        return;
    }
  };
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      end(true);
      failure = {MeasureStop::Cancelled, "the measurement was cancelled"};
      return std::nullopt;
    }
    if (Clock::now() >= kill_at) {
      end(true);
      failure = {MeasureStop::TimedOut, "the measurement did not finish within " + DeadlineText(allowed)};
      return std::nullopt;
    }
    pollfd waiting{Process.Socket, POLLIN, 0};
    // duration_cast truncates, so less than a millisecond left gives 0; the +1 below keeps poll
    // from returning at once and spinning until the deadline.
    const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now()),
                                 std::chrono::milliseconds(0), WaitStep);
    const int ready = poll(&waiting, 1, static_cast<int>(wait.count()) + 1);
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    if (ready <= 0) continue;
    if (!ReceiveSome(Process, buffer)) {
      end(false);
      return std::nullopt;
    }
    try {
      // Every complete frame already in the buffer is decoded in turn. Progress frames move the
      // deadline to MeasureDeadline from now, and the first answer of another kind is returned.
      while (const auto payload = TakeFrame(buffer)) {
        WorkerAnswer answer = DecodeWorkerAnswer(*payload);
        const auto* step = std::get_if<MeasureProgress>(&answer);
        if (step == nullptr) return answer;
        allowed = MeasureDeadline(codec, *step);
        kill_at = Clock::now() + allowed;
        if (progress) progress(*step);
      }
    } catch (const WireError&) {
      end(true);  // an answer that makes no sense: a broken worker
      failure = {MeasureStop::Crashed, "the measuring worker sent an answer that does not decode"};
      return std::nullopt;
    }
  }
}

template <class Result, class Request>
Result MeasureWorker::Run(Request request, Result result, MeasureCodec codec, const MeasureProgressHandler& progress,
                          const std::atomic<bool>* cancel) {
  // An unreadable path is answered without a worker, as CannotDecode with the system's reason.
  if (const auto problem = ReadableFileProblem(request.Path)) {
    result.Stop = MeasureStop::CannotDecode;
    result.Reason = "the file cannot be read: " + *problem;
    return result;
  }
  request.Path = fs::absolute(request.Path).string();  // the worker keeps the folder it started in
  Failure failure{};
  if (const auto answer = Ask(request, codec, progress, cancel, failure)) {
    // An answer of the other request's type is treated as a broken worker: it is killed and the
    // call reports Crashed.
    if (const auto* answered = std::get_if<Result>(&*answer)) return *answered;
    EndWorkerProcess(Process, true);
    failure = {MeasureStop::Crashed, "the measuring worker sent an answer to another question"};
  }
  // Only Stop and Reason are written, so fields the caller set beforehand (Measure's Codec and
  // BitsPerSecond) survive a failure.
  result.Stop = failure.Stop;
  result.Reason = failure.Reason;
  return result;
}

MeasureResult MeasureWorker::Measure(const MeasureRequest& request, const MeasureProgressHandler& progress,
                                     const std::atomic<bool>* cancel) {
  MeasureResult result;
  result.Codec = request.Codec;
  result.BitsPerSecond = request.BitsPerSecond;
  return Run(request, std::move(result), request.Codec, progress, cancel);
}

BorderResult MeasureWorker::DetectBorders(const BorderRequest& request, const std::atomic<bool>* cancel) {
  // Border detection sends no progress; the codec only sizes a deadline it never reaches.
  return Run(request, BorderResult{}, MeasureCodec::Xvid, {}, cancel);
}

}  // namespace framefit
