/*
 * Carries a measurement, a border detection or a making across to the measuring worker and back,
 * refusing anything the worker says that cannot fit the request. Each public call goes through
 * Run, which checks that the file can be read and makes its path absolute, then Ask, which starts
 * the worker if needed, sends the request and waits on the socket. While waiting, Ask feeds
 * progress through a per-request watch (MeasureProgressWatch or MakeProgressWatch), whose result
 * moves the kill deadline. The final answer is checked by CheckAnswer (and, for a making, against
 * the files' sizes); a worker that fails is turned into a stop and a sentence by Failed.
 */
#include "measure_client/measure_workers.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>

#include "process/wire.h"
#include "process/worker_protocol.h"
#include "process/regular_file.h"

namespace framefit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Xvid and x264 share the lower rate; x265, AV1 and any value not listed in the switch fall
// through to the higher one.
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
  // When Done has reached Total no rows are left, and the deadline is RowSeconds alone: {Done 3,
  // Total 3} gives 5 s, that is 5000 ms.
  const double rows = progress.Total > progress.Done ? progress.Total - progress.Done : 0;
  const double pixels = static_cast<double>(std::max(progress.PicturePixels, row_pixels));
  const double seconds = RowSeconds +
      rows * (RowSeconds + static_cast<double>(progress.SampleFrames) * pixels * SecondsPerPixelFrame(codec));
  // The seconds are capped before multiplying and casting, so a huge product never reaches the
  // conversion to int64, which would be out of range; the outer min then caps the milliseconds
  // themselves.
  return std::min(MaxAnalysisTimeout, std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(
                                          std::min(seconds, static_cast<double>(MaxAnalysisTimeout.count()) / 1000.0) * 1000.0))));
}

std::uint64_t MaxSampleFrames(std::uint64_t pixels) {
  // Dividing by 1.5 bytes a pixel as 2/3 keeps the arithmetic in integers; a pixel count of 0 is
  // treated as 1, giving 4 GiB * 2 / 3 = 2863311530 frames rather than a division by zero.
  const std::uint64_t fit = SampleDecodeBytes * 2 / (3 * std::max<std::uint64_t>(pixels, 1));
  return std::max<std::uint64_t>(fit, SampleCount);
}

// Only a MeasureRequest sets Measuring; a border or making request leaves the watch refusing every
// step in Take.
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
  // With a crop, the measured picture can be no larger than the crop, so later steps are held to
  // its pixel count.
  MaxPixels = measure->Crop ? static_cast<std::uint64_t>(measure->Crop->Width) * static_cast<std::uint64_t>(measure->Crop->Height)
                            : static_cast<std::uint64_t>(MaxPicturePixels);
}

std::optional<std::chrono::milliseconds> MeasureProgressWatch::Take(const MeasureProgress& step) {
  if (!Measuring) throw WireError("progress of a border detection");
  // Rows is the count of sizes in the request, so Total may grow as the search refines but never
  // past that count.
  if (step.Total > Rows || step.Done > step.Total) throw WireError("progress beyond the rows asked");
  if (step.Rows.size() != step.Done) throw WireError("progress whose rows are not the rows done");
  // The PicturePixels bound is tested before MaxSampleFrames is called, so the product of 3 and
  // the pixels inside it stays far below overflow.
  if (step.SampleFrames == 0 || step.PicturePixels == 0 || step.PicturePixels > MaxPixels ||
      step.SampleFrames > MaxSampleFrames(step.PicturePixels))
    throw WireError("progress with samples the worker cannot hold");
  // The first step sets the samples that every later step must repeat; SampleFrames and
  // PicturePixels cannot change mid-measurement.
  const bool first = !Last;
  if (Last) {
    if (step.Done < Last->Done || step.Total < Last->Total) throw WireError("progress that goes back");
    if (step.SampleFrames != Last->SampleFrames || step.PicturePixels != Last->PicturePixels)
      throw WireError("progress with other samples");
  }
  // A repeated step moves nothing: after {Done 2, Total 5}, a step {Done 2, Total 7} is accepted
  // and stored but returns nullopt, so the deadline set at Done 2 still stands.
  const bool advanced = first || step.Done > Last->Done;
  Last = step;
  if (!advanced) return std::nullopt;
  return MeasureDeadline(Codec, step, LargestRowPixels);
}

namespace {

bool IsFinite(double value) { return std::isfinite(value); }

// Whether the reason fits the stop: a sentence for a failure, none for a success.
void CheckReason(MeasureStop stop, const std::string& reason) {
  // Complete with an empty reason passes, and so does NoVideo with a sentence; Complete with a
  // sentence, or NoVideo with an empty one, throws.
  if ((stop == MeasureStop::Complete) != reason.empty()) throw WireError("a reason that does not fit its stop");
}

void CheckRows(const MeasureRequest& request, const MeasureResult& result) {
  // The scan only moves forward, so rows must follow the request's order. For requested sizes A,
  // B, C, rows A, C pass (next ends at 3), but C, A throws, because A is looked for only after C,
  // and A, A throws, because the second A is looked for from B onwards.
  std::size_t next = 0;  // the request's rows come in its order
  for (const MeasuredSize& row : result.Sizes) {
    while (next < request.Sizes.size() && !(request.Sizes[next] == row.Size)) ++next;
    if (next == request.Sizes.size()) throw WireError("a row the request does not ask for");
    ++next;
    // A picture of zero width or height is taken as unknown, and then no row is refused for being
    // above it.
    const bool picture_known = result.Picture.Width > 0 && result.Picture.Height > 0;
    if (picture_known && !request.AboveSource && AbovePicture(row.Size, result.Picture))
      throw WireError("a row above the picture, which the request leaves out");
    // SSIM lies within -1 to 1; the sums over the frames may pass 1 by a rounding.
    if (!(row.Ssim >= -1.0 && row.Ssim <= 1.0 + 1e-6) || !(row.Psnr >= 0.0) || !(row.Kbps >= 0.0) || !IsFinite(row.Kbps))
      throw WireError("a row with numbers no measurement gives");
    // A row's second pass is made again only lower than the target.
    if (row.AskedBitsPerSecond <= 0 || row.AskedBitsPerSecond > request.BitsPerSecond)
      throw WireError("a row asked a bit/s no measurement asks");
  }
  // A Best must name a row found among the answer's rows, and that row must reach the bitrate.
  if (result.Best) {
    const MeasuredSize* best = MeasuredOf(result.Sizes, *result.Best);
    if (best == nullptr || !best->ReachesBitrate) throw WireError("a best that is not a row that reaches");
  }
}

}  // namespace

void CheckAnswer(const MeasureRequest& request, const MeasureResult& result) {
  // Any stop not listed here, including Cancelled and the others the programs set themselves, is
  // refused by the default branch.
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
  // A failure may still carry Samples and SecondsTaken; only rows, a best and warnings are
  // refused.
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
  // A failed detection is checked for its reason alone; its crop and aspect fields are not looked
  // at.
  if (result.Stop != MeasureStop::Complete) return;
  // The product is taken in 64 bits, so 16384 * 16384 is compared without overflowing.
  const std::int64_t stored = std::int64_t{result.StoredWidth} * result.StoredHeight;
  if (result.StoredWidth <= 0 || result.StoredHeight <= 0 || stored > MaxPicturePixels ||
      result.Crop.Width <= 0 || result.Crop.Height <= 0 || !CropFits(result.Crop, result.StoredWidth, result.StoredHeight))
    throw WireError("a crop that does not fit its frame");
  if (!(result.DisplayAspect > 0.0) || !IsFinite(result.DisplayAspect)) throw WireError("an aspect that cannot be");
}

std::chrono::milliseconds MakeDeadline(MeasureCodec codec, FrameSize size, const MakeProgress& step) {
  // A step past TotalFrames, or a film whose TotalFrames is 0, counts nothing left in this pass.
  const double this_pass = step.TotalFrames > step.Frames ? static_cast<double>(step.TotalFrames - step.Frames) : 0.0;
  const double frames = std::max(
      MakeHeldFrames, this_pass + static_cast<double>(std::max(step.Passes - step.Pass, 0)) * static_cast<double>(step.TotalFrames));
  const double pixels = static_cast<double>(size.Width) * static_cast<double>(size.Height);
  const double seconds = RowSeconds + frames * (MakeSecondsPerFrame + pixels * SecondsPerPixelFrame(codec));
  const double most = static_cast<double>(MaxAnalysisTimeout.count()) / 1000.0;
  // Less a nanosecond, so that the sum's rounding error does not add a millisecond.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, most) * 1000.0 - 1e-6)));
}

MakeProgressWatch::MakeProgressWatch(const MakeFileRequest& request)
    : Codec(request.Codec), Size(request.Size), Verify(request.Verify) {}

std::optional<std::chrono::milliseconds> MakeProgressWatch::Take(const MakeProgress& step) {
  // Pass may be above Passes only as VerifyPass, and only when the request asked for Verify.
  if (step.Attempt < 1 || step.Attempt > MaxMakeAttempts || step.Passes < 1 || step.Passes > 2 || step.Pass < 1 ||
      (step.Pass > step.Passes && !(Verify && step.Pass == VerifyPass)))
    throw WireError("progress of a pass that is not made");
  // The tuple compares lexicographically: (1, 2, 0) is above (1, 1, 250), and a second attempt (2,
  // 1, 0) is above everything in the first.
  const auto place = [](const MakeProgress& of) { return std::tie(of.Attempt, of.Pass, of.Frames); };
  const bool first = !Last;
  if (Last) {
    // Passes and TotalFrames describe the film, so they must stay the same across attempts.
    if (step.Passes != Last->Passes || step.TotalFrames != Last->TotalFrames) throw WireError("progress of another film");
    if (place(step) < place(*Last)) throw WireError("progress that goes back");
  }
  const bool advanced = first || place(step) > place(*Last);
  Last = step;
  if (!advanced) return std::nullopt;
  return MakeDeadline(Codec, Size, step);
}

void CheckAnswer(const MakeFileRequest& request, const MakeResult& result) {
  switch (result.Stop) {
    case MakeStop::TimedOut:
    case MakeStop::Crashed:
    case MakeStop::Filtered:
    case MakeStop::WorkerUnavailable:
    case MakeStop::Killed:
      throw WireError("a stop only the programs give");
    default:
      break;
  }
  // The making's stop is mapped onto a measurement stop only so CheckReason can be reused:
  // Complete needs no reason, and any other stop needs one.
  CheckReason(result.Stop == MakeStop::Complete ? MeasureStop::Complete : MeasureStop::Crashed, result.Reason);
  if (!(result.SecondsTaken >= 0.0) || !IsFinite(result.SecondsTaken)) throw WireError("a time that cannot be");
  if (result.Stop != MakeStop::Complete) {
    if (result.Bytes != 0 || !result.PartBytes.empty() || result.VideoBytes != 0 || result.Frames != 0 ||
        result.BitsPerSecond != 0 || result.AchievedVideoBitsPerSecond != 0.0 || result.Attempts != 0 || result.Ssim)
      throw WireError("numbers for a failure");
    return;
  }
  std::int64_t sum = 0;
  for (const std::int64_t part : result.PartBytes) {
    // A TargetBytes of 0 or below puts no cap on a part; an overflowing sum throws instead of
    // wrapping.
    if (part <= 0 || (request.TargetBytes > 0 && part > request.TargetBytes) || __builtin_add_overflow(sum, part, &sum))
      throw WireError("a part that cannot be one asked");
  }
  // Zero parts sum to 0, so the count check against request.Parts is what refuses an empty list.
  if (result.PartBytes.size() != static_cast<std::size_t>(request.Parts) || sum != result.Bytes ||
      result.VideoBytes > result.Bytes || result.Frames <= 0)
    throw WireError("a file that cannot be the one asked");
  if (result.BitsPerSecond <= 0 || result.BitsPerSecond > request.BitsPerSecond || result.Attempts < 1 ||
      result.Attempts > MaxMakeAttempts || !(result.AchievedVideoBitsPerSecond >= 0.0) ||
      !IsFinite(result.AchievedVideoBitsPerSecond))
    throw WireError("a making with numbers no making gives");
  if (result.Ssim.has_value() != request.Verify || (result.Ssim && !(*result.Ssim >= -1.0 && *result.Ssim <= 1.0)))
    throw WireError("a verification that was not asked, or an SSIM that cannot be");
}

std::chrono::milliseconds MeasureDecodeTimeout(bool timeout_given, std::chrono::milliseconds timeout) {
  return timeout_given ? timeout : DefaultMeasureDecodeTimeout;
}

std::string DefaultMeasureWorkerProgram() { return InstalledWorkerProgram("framefit-measure-worker"); }

MeasureWorker::Failure MeasureWorker::Failed(const WorkerEnd& end, std::chrono::milliseconds allowed,
                                             const std::string& what) {
  const std::string worker = "the measuring worker ";
  // Crashed, and any kind not listed here, leave the switch and reach the crash sentence below.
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
      return {MeasureStop::TimedOut, "the " + what + " did not finish within " + DeadlineText(allowed)};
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

std::optional<WorkerAnswer> MeasureWorker::Ask(const WorkerRequest& request, std::span<const int> files,
                                               const ProgressTaker& take,
                                               const std::atomic<bool>* cancel, const std::string& what,
                                               Failure& failure) {
  // A worker that ended while idle is reaped first, so its end is not reported as this request's
  // failure.
  if (EndedOnItsOwn(Process)) KillAndReap(Process);  // so that its end is not blamed on this request
  if (!Process.Running()) {
    // The start's error text becomes the sentence after "could not run:".
    if (const auto error = StartWorkerProcess(Settings.Program, Process)) {
      failure = Failed({WorkerEndKind::CannotStart, *error}, Settings.DecodeTimeout, what);
      return std::nullopt;
    }
  }
  // The time the worker may take, counted from its "started" and then from each progress message.
  std::chrono::milliseconds allowed = Settings.DecodeTimeout;
  WorkerDeadline deadline;
  deadline.Sent();
  // A worker that has gone shows at its socket.
  SendToWorker(Process, EncodeWorkerRequest(request), files);
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      KillAndReap(Process);
      failure = {MeasureStop::Cancelled, "the " + what + " was cancelled"};
      return std::nullopt;
    }
    if (Clock::now() >= deadline.KillAt) {
      KillAndReap(Process);
      // Before "started" arrives, the deadline being missed means the worker never began; after
      // it, the work hung.
      failure = Failed(WorkerEndSeen(deadline.Began ? WorkerEndKind::Hung : WorkerEndKind::NotBegun), allowed, what);
      return std::nullopt;
    }
    pollfd waiting{Process.Socket, POLLIN, 0};
    // Each wait is at most WorkerWaitStep, so the cancel flag and deadline are rechecked often;
    // the extra millisecond keeps a remaining time that rounds to 0 from making poll return at
    // once and spin.
    const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(deadline.KillAt - Clock::now()),
                                 std::chrono::milliseconds(0), WorkerWaitStep);
    const int ready = poll(&waiting, 1, static_cast<int>(wait.count()) + 1);
    // An interrupted poll falls through to the loop, and the next pass retries it.
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    if (ready <= 0) continue;
    const WorkerReceipt receipt = ReceiveFromWorker(Process, Message);
    if (receipt.Closed) {
      // A socket closed without an answer gets WorkerKillGrace to show how it ended, but never
      // past the deadline already set.
      failure = EndWithoutAnswer(std::min(deadline.KillAt, Clock::now() + WorkerKillGrace));
      return std::nullopt;
    }
    if (receipt.Message.empty()) continue;
    try {
      WorkerAnswer answer = DecodeWorkerAnswer(receipt.Message);
      // "started" begins the decoding deadline with DecodeTimeout; later, progress replaces it
      // with the watch's time.
      if (std::holds_alternative<MeasureStarted>(answer)) {
        deadline.Begin(allowed);
        continue;
      }
      if (!deadline.Began) throw WireError("an answer before the start");  // the deadline would be off
      // A final answer is returned without checks here; Run checks it against the request.
      if (!std::holds_alternative<MeasureProgress>(answer) && !std::holds_alternative<MakeProgress>(answer)) return answer;
      // The taker throws WireError for a step that does not fit, which lands in the handler below
      // like an undecodable message.
      if (const auto rest = take(answer)) {
        allowed = *rest;
        deadline.KillAt = Clock::now() + allowed;
      }
    } catch (const WireError&) {
      KillAndReap(Process);  // an answer that makes no sense: a broken worker
      failure = Failed(WorkerEndSeen(WorkerEndKind::BrokenAnswer), allowed);
      return std::nullopt;
    }
  }
}

MeasureWorker::Failure MeasureWorker::EndWithoutAnswer(Clock::time_point kill_at) {
  std::optional<int> status;
  // Polls the process every WorkerWaitStep until it has ended or kill_at passes.
  while (!(status = EndedNow(Process))) {
    if (Clock::now() >= kill_at) {
      KillAndReap(Process);
      return Failed(WorkerEndSeen(WorkerEndKind::ClosedWithoutAnswer), {});
    }
    std::this_thread::sleep_for(WorkerWaitStep);
  }
  return Failed(WhyWorkerEnded(*status), {});
}

namespace {

// The worker's failures as a making's stops: the same ends, in the making's vocabulary.
MakeStop MakeStopOf(MeasureStop stop) {
  // Measurement-only stops such as NoVideo or TooShort, and Crashed itself, fall to Crashed.
  switch (stop) {
    case MeasureStop::Cancelled: return MakeStop::Cancelled;
    case MeasureStop::TimedOut: return MakeStop::TimedOut;
    case MeasureStop::OutOfMemory: return MakeStop::OutOfMemory;
    case MeasureStop::Filtered: return MakeStop::Filtered;
    case MeasureStop::WorkerUnavailable: return MakeStop::WorkerUnavailable;
    case MeasureStop::Killed: return MakeStop::Killed;
    case MeasureStop::CannotDecode: return MakeStop::CannotRead;
    default: return MakeStop::Crashed;
  }
}

// Whether the made files are as the answer says: each part's bytes are its descriptor's size.
void CheckMadeFiles(std::span<const int> files, const MakeResult& result) {
  if (result.Stop != MakeStop::Complete) return;
  if (files.size() != result.PartBytes.size()) throw WireError("another count of parts than the files sent");
  for (std::size_t k = 0; k < files.size(); ++k) {
    // Each part's size is read through the caller's own descriptor, so the sizes are compared with
    // the bytes actually written, not just with the answer's claims.
    struct stat about {};
    if (fstat(files[k], &about) != 0 || about.st_size != result.PartBytes[k]) throw WireError("bytes that are not the file's");
  }
}

}  // namespace

template <class Result, class Request>
Result MeasureWorker::Run(Request request, Result result, std::span<const int> files, const ProgressTaker& take,
                          const std::atomic<bool>* cancel) {
  constexpr bool Making = std::is_same_v<Result, MakeResult>;
  const std::string what = Making ? "making" : "measurement";
  Failure failure{};
  // An unreadable file fails here without starting or touching a worker.
  if (const auto problem = ReadableFileProblem(request.Path)) {
    failure = {MeasureStop::CannotDecode, "the file cannot be read: " + *problem};
  } else {
    // Run takes the request by value so that the path can be made absolute here without changing
    // the caller's request.
    request.Path = fs::absolute(request.Path).string();  // the worker keeps the folder it started in
    if (const auto answer = Ask(request, files, take, cancel, what, failure)) {
      // An answer of another kind (for example a BorderResult to a measurement) is a broken
      // worker.
      if (const auto* answered = std::get_if<Result>(&*answer)) {
        try {
          CheckAnswer(request, *answered);
          if constexpr (Making) CheckMadeFiles(files, *answered);
          return *answered;
        } catch (const WireError&) {
          KillAndReap(Process);  // it answered, but not this request: a broken worker
          failure = Failed(WorkerEndSeen(WorkerEndKind::BrokenAnswer), {}, what);
        }
      } else {
        KillAndReap(Process);
        failure = Failed({WorkerEndKind::BrokenAnswer, "sent an answer to another question"}, {}, what);
      }
    }
  }
  // A failure keeps whatever the caller put in result (a measurement's codec and bitrate) and sets
  // only its stop and reason.
  if constexpr (Making) {
    result.Stop = MakeStopOf(failure.Stop);
  } else {
    result.Stop = failure.Stop;
  }
  result.Reason = failure.Reason;
  return result;
}

namespace {

// The taker of a measurement's or border detection's progress (MeasureProgressWatch), handing each
// step that fits to progress.
template <class Watch, class Step, class Handler, class Request>
auto TakerOf(const Request& request, const Handler& progress) {
  // The watch is captured by value and the lambda is mutable, so its Last persists across the
  // messages of one request, and each request starts with a fresh watch.
  return [watch = Watch(request), progress](const WorkerAnswer& answer) mutable {
    const auto* step = std::get_if<Step>(&answer);
    if (step == nullptr) throw WireError("progress of another kind of work");
    const auto rest = watch.Take(*step);
    // The handler runs only after Take accepts the step, so a refused step is never shown to the
    // caller.
    if (progress) progress(*step);
    return rest;
  };
}

}  // namespace

MeasureResult MeasureWorker::Measure(const MeasureRequest& request, const MeasureProgressHandler& progress,
                                     const std::atomic<bool>* cancel) {
  MeasureResult result;
  // These are filled in beforehand so that a failed measurement still names the request's codec
  // and bitrate.
  result.Codec = request.Codec;
  result.BitsPerSecond = request.BitsPerSecond;
  return Run(request, std::move(result), {},
             TakerOf<MeasureProgressWatch, MeasureProgress>(WorkerRequest(request), progress), cancel);
}

BorderResult MeasureWorker::DetectBorders(const BorderRequest& request, const std::atomic<bool>* cancel) {
  // A border request's watch refuses every progress message, so any progress during a detection is
  // treated as a broken worker.
  return Run(request, BorderResult{}, {},
             TakerOf<MeasureProgressWatch, MeasureProgress>(WorkerRequest(request), MeasureProgressHandler{}), cancel);
}

MakeResult MeasureWorker::Make(const MakeFileRequest& request, std::span<const int> files,
                               const MakeProgressHandler& progress, const std::atomic<bool>* cancel) {
  return Run(request, MakeResult{}, files, TakerOf<MakeProgressWatch, MakeProgress>(request, progress), cancel);
}

}  // namespace framefit
