#include "measure_client/measure_workers.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "process/wire.h"
#include "process/worker_protocol.h"
#include "process/regular_file.h"

namespace framefit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

std::chrono::milliseconds MeasureDeadline(MeasureCodec codec, const MeasureProgress& progress,
                                          std::uint64_t row_pixels) {
  const double rows = progress.Total > progress.Done ? progress.Total - progress.Done : 0;
  const double pixels = static_cast<double>(std::max(progress.PicturePixels, row_pixels));
  const double seconds = RowSeconds +
      rows * (RowSeconds + static_cast<double>(progress.SampleFrames) * pixels * SecondsPerPixelFrame(codec));
  return std::min(MaxAnalysisTimeout, std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(
                                          std::min(seconds, static_cast<double>(MaxAnalysisTimeout.count()) / 1000.0) * 1000.0))));
}

std::uint64_t MaxSampleFrames(std::uint64_t pixels) {
  const std::uint64_t fit = SampleMemoryBytes * 2 / (3 * std::max<std::uint64_t>(pixels, 1));
  return std::max<std::uint64_t>(fit, SampleCount);
}

MeasureProgressWatch::MeasureProgressWatch(const WorkerRequest& request) {
  const auto* measure = std::get_if<MeasureRequest>(&request);
  if (measure == nullptr) return;
  Measuring = true;
  Codec = measure->Codec;
  Rows = measure->Sizes.size();
  // Rows above the picture only when the request asks for them; the others are within its pixels.
  if (measure->AboveSource) {
    for (const FrameSize& size : measure->Sizes)
      LargestRowPixels = std::max<std::uint64_t>(LargestRowPixels, static_cast<std::uint64_t>(size.Width) *
                                                                       static_cast<std::uint64_t>(size.Height));
  }
  MaxPixels = measure->Crop ? static_cast<std::uint64_t>(measure->Crop->Width) * static_cast<std::uint64_t>(measure->Crop->Height)
                            : static_cast<std::uint64_t>(MaxPicturePixels);
}

std::optional<std::chrono::milliseconds> MeasureProgressWatch::Take(const MeasureProgress& step) {
  if (!Measuring) throw WireError("progress of a border detection");
  if (step.Total > Rows || step.Done > step.Total) throw WireError("progress beyond the rows asked");
  if (step.SampleFrames == 0 || step.PicturePixels == 0 || step.PicturePixels > MaxPixels ||
      step.SampleFrames > MaxSampleFrames(step.PicturePixels))
    throw WireError("progress with samples the worker cannot hold");
  const bool first = !Last;
  if (Last) {
    if (step.Done < Last->Done || step.Total < Last->Total) throw WireError("progress that goes back");
    if (step.SampleFrames != Last->SampleFrames || step.PicturePixels != Last->PicturePixels)
      throw WireError("progress with other samples");
  }
  const bool advanced = first || step.Done > Last->Done;
  Last = step;
  if (!advanced) return std::nullopt;
  return MeasureDeadline(Codec, step, LargestRowPixels);
}

namespace {

bool IsFinite(double value) { return std::isfinite(value); }

// Whether the reason fits the stop: a sentence for a failure, none for a success.
void CheckReason(MeasureStop stop, const std::string& reason) {
  if ((stop == MeasureStop::Complete) != reason.empty()) throw WireError("a reason that does not fit its stop");
}

void CheckRows(const MeasureRequest& request, const MeasureResult& result) {
  std::size_t next = 0;  // the request's rows come in its order
  for (const MeasuredSize& row : result.Sizes) {
    while (next < request.Sizes.size() && !(request.Sizes[next] == row.Size)) ++next;
    if (next == request.Sizes.size()) throw WireError("a row the request does not ask for");
    ++next;
    const bool picture_known = result.Picture.Width > 0 && result.Picture.Height > 0;
    if (picture_known && !request.AboveSource && AbovePicture(row.Size, result.Picture))
      throw WireError("a row above the picture, which the request leaves out");
    // SSIM lies within -1 to 1; the sums over the frames may pass 1 by a rounding.
    if (!(row.Ssim >= -1.0 && row.Ssim <= 1.0 + 1e-6) || !(row.Psnr >= 0.0) || !(row.Kbps >= 0.0) || !IsFinite(row.Kbps))
      throw WireError("a row with numbers no measurement gives");
  }
  if (result.Best) {
    const MeasuredSize* best = MeasuredOf(result.Sizes, *result.Best);
    if (best == nullptr || !best->ReachesBitrate) throw WireError("a best that is not a row that reaches");
  }
}

}  // namespace

void CheckAnswer(const MeasureRequest& request, const MeasureResult& result) {
  switch (result.Stop) {
    case MeasureStop::Complete:
    case MeasureStop::NoVideo:
    case MeasureStop::TooShort:
    case MeasureStop::MissingEncoder:
    case MeasureStop::CannotDecode:
    case MeasureStop::OutOfMemory:
      break;
    default:
      throw WireError("a stop only the programs give");
  }
  CheckReason(result.Stop, result.Reason);
  if (result.Codec != request.Codec || result.BitsPerSecond != request.BitsPerSecond)
    throw WireError("an answer to another request");
  if (result.Stop != MeasureStop::Complete && (!result.Sizes.empty() || result.Best || !result.Warnings.empty()))
    throw WireError("rows for a failure");
  if (result.Warnings.size() > static_cast<std::size_t>(SampleCount)) throw WireError("more warnings than the engine gives");
  if (result.Samples.size() > static_cast<std::size_t>(SampleCount)) throw WireError("more samples than taken");
  for (const MeasureSample& sample : result.Samples) {
    if (!IsFinite(sample.Start) || !IsFinite(sample.Seconds)) throw WireError("a sample that is not finite");
  }
  if (!(result.SecondsTaken >= 0.0) || !IsFinite(result.SecondsTaken)) throw WireError("a time that cannot be");
  CheckRows(request, result);
}

void CheckAnswer(const BorderRequest&, const BorderResult& result) {
  CheckReason(result.Stop, result.Reason);
  if (result.Stop != MeasureStop::Complete) return;
  const std::int64_t stored = std::int64_t{result.StoredWidth} * result.StoredHeight;
  if (result.StoredWidth <= 0 || result.StoredHeight <= 0 || stored > MaxPicturePixels ||
      result.Crop.Width <= 0 || result.Crop.Height <= 0 || !CropFits(result.Crop, result.StoredWidth, result.StoredHeight))
    throw WireError("a crop that does not fit its frame");
  if (!(result.DisplayAspect > 0.0) || !IsFinite(result.DisplayAspect)) throw WireError("an aspect that cannot be");
}

std::chrono::milliseconds MeasureDecodeTimeout(bool timeout_given, std::chrono::milliseconds timeout) {
  return timeout_given ? timeout : DefaultMeasureDecodeTimeout;
}

std::string DefaultMeasureWorkerProgram() { return InstalledWorkerProgram("framefit-measure-worker"); }

MeasureWorker::Failure MeasureWorker::Failed(const WorkerEnd& end, std::chrono::milliseconds allowed) {
  const std::string worker = "the measuring worker ";
  switch (end.Kind) {
    case WorkerEndKind::Filtered:
      return {MeasureStop::Filtered, worker + "made a call its system-call filter forbids"};
    case WorkerEndKind::OutOfMemory:
      return {MeasureStop::OutOfMemory, MeasureOutOfMemoryText};
    case WorkerEndKind::NoSandbox:
    case WorkerEndKind::CannotStart:
    case WorkerEndKind::NotBegun:
      return {MeasureStop::WorkerUnavailable, worker + "could not run: " + end.Detail};
    case WorkerEndKind::Killed:
      return {MeasureStop::Killed, worker + "was killed from outside the program (" + end.Detail + ")"};
    case WorkerEndKind::Hung:
      return {MeasureStop::TimedOut, "the measurement did not finish within " + DeadlineText(allowed)};
    case WorkerEndKind::ClosedWithoutAnswer:
    case WorkerEndKind::BrokenAnswer:
      return {MeasureStop::Crashed, worker + end.Detail};
    case WorkerEndKind::Crashed:
      break;
  }
  return {MeasureStop::Crashed, worker + "crashed (" + end.Detail + ")"};
}

MeasureWorker::MeasureWorker(MeasureWorkerSettings settings)
    : Settings(std::move(settings)), Message(MaxMessageBytes + 1) {}

MeasureWorker::~MeasureWorker() { EndWorkerBy(Process, Clock::now() + WorkerKillGrace); }

std::optional<WorkerAnswer> MeasureWorker::Ask(const WorkerRequest& request, const MeasureProgressHandler& progress,
                                               const std::atomic<bool>* cancel, Failure& failure) {
  if (EndedOnItsOwn(Process)) KillAndReap(Process);  // so that its end is not blamed on this request
  if (!Process.Running()) {
    if (const auto error = StartWorkerProcess(Settings.Program, Process)) {
      failure = Failed({WorkerEndKind::CannotStart, *error}, Settings.DecodeTimeout);
      return std::nullopt;
    }
  }
  // The time the worker may take, counted from its "started" and then from each progress message.
  std::chrono::milliseconds allowed = Settings.DecodeTimeout;
  MeasureProgressWatch watch(request);
  WorkerDeadline deadline;
  deadline.Sent();
  SendToWorker(Process, EncodeWorkerRequest(request));  // a worker that has gone shows at its socket
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      KillAndReap(Process);
      failure = {MeasureStop::Cancelled, "the measurement was cancelled"};
      return std::nullopt;
    }
    if (Clock::now() >= deadline.KillAt) {
      KillAndReap(Process);
      failure = Failed(WorkerEndSeen(deadline.Began ? WorkerEndKind::Hung : WorkerEndKind::NotBegun), allowed);
      return std::nullopt;
    }
    pollfd waiting{Process.Socket, POLLIN, 0};
    const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(deadline.KillAt - Clock::now()),
                                 std::chrono::milliseconds(0), WorkerWaitStep);
    const int ready = poll(&waiting, 1, static_cast<int>(wait.count()) + 1);
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    if (ready <= 0) continue;
    const WorkerReceipt receipt = ReceiveFromWorker(Process, Message);
    if (receipt.Closed) {
      failure = EndWithoutAnswer(std::min(deadline.KillAt, Clock::now() + WorkerKillGrace));
      return std::nullopt;
    }
    if (receipt.Message.empty()) continue;
    try {
      WorkerAnswer answer = DecodeWorkerAnswer(receipt.Message);
      if (std::holds_alternative<MeasureStarted>(answer)) {
        deadline.Begin(allowed);
        continue;
      }
      if (!deadline.Began) throw WireError("an answer before the start");  // the deadline would be off
      const auto* step = std::get_if<MeasureProgress>(&answer);
      if (step == nullptr) return answer;
      if (const auto rest = watch.Take(*step)) {
        allowed = *rest;
        deadline.KillAt = Clock::now() + allowed;
      }
      if (progress) progress(*step);
    } catch (const WireError&) {
      KillAndReap(Process);  // an answer that makes no sense: a broken worker
      failure = Failed(WorkerEndSeen(WorkerEndKind::BrokenAnswer), allowed);
      return std::nullopt;
    }
  }
}

MeasureWorker::Failure MeasureWorker::EndWithoutAnswer(Clock::time_point kill_at) {
  std::optional<int> status;
  while (!(status = EndedNow(Process))) {
    if (Clock::now() >= kill_at) {
      KillAndReap(Process);
      return Failed(WorkerEndSeen(WorkerEndKind::ClosedWithoutAnswer), {});
    }
    std::this_thread::sleep_for(WorkerWaitStep);
  }
  return Failed(WhyWorkerEnded(*status), {});
}

template <class Result, class Request>
Result MeasureWorker::Run(Request request, Result result, const MeasureProgressHandler& progress,
                          const std::atomic<bool>* cancel) {
  if (const auto problem = ReadableFileProblem(request.Path)) {
    result.Stop = MeasureStop::CannotDecode;
    result.Reason = "the file cannot be read: " + *problem;
    return result;
  }
  request.Path = fs::absolute(request.Path).string();  // the worker keeps the folder it started in
  Failure failure{};
  if (const auto answer = Ask(request, progress, cancel, failure)) {
    if (const auto* answered = std::get_if<Result>(&*answer)) {
      try {
        CheckAnswer(request, *answered);
        return *answered;
      } catch (const WireError&) {
        KillAndReap(Process);  // it answered, but not this request: a broken worker
        failure = Failed(WorkerEndSeen(WorkerEndKind::BrokenAnswer), {});
      }
    } else {
      KillAndReap(Process);
      failure = Failed({WorkerEndKind::BrokenAnswer, "sent an answer to another question"}, {});
    }
  }
  result.Stop = failure.Stop;
  result.Reason = failure.Reason;
  return result;
}

MeasureResult MeasureWorker::Measure(const MeasureRequest& request, const MeasureProgressHandler& progress,
                                     const std::atomic<bool>* cancel) {
  MeasureResult result;
  result.Codec = request.Codec;
  result.BitsPerSecond = request.BitsPerSecond;
  return Run(request, std::move(result), progress, cancel);
}

BorderResult MeasureWorker::DetectBorders(const BorderRequest& request, const std::atomic<bool>* cancel) {
  return Run(request, BorderResult{}, {}, cancel);
}

}  // namespace framefit
