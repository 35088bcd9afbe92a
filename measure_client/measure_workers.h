#pragma once

// The programs' side of the measurement: framefit-measure-worker (measure/measure_worker.h) runs
// the engine on FFmpeg's libraries, bounded and sandboxed, and this talks to it.
//
// Use from a window: a MeasureWorker lives on one thread, the one that made it (its worker dies
// with that thread: worker/serve.h), and each call blocks that thread until the answer, calling
// progress there; so run it on a thread of its own (a QThread, std::thread) and set the cancel
// flag from any other. A cancel or a deadline kills the worker at once; the next call starts a
// fresh one. The worker is started, spoken to, killed and reaped as the analysis's are
// (process/worker_process.h); a worker whose end was lost (killed from outside while idle) is
// reaped and replaced before the next request.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "measure_client/measure_result.h"
#include "measure_client/measure_wire.h"
#include "process/worker_process.h"

namespace framefit {

// Opening the file and decoding its samples, from the worker's "started" to its first progress
// message: what a damaged file can stretch.
inline constexpr std::chrono::milliseconds DefaultMeasureDecodeTimeout{30'000};

// The decoding deadline under the programs' --timeout, the same in both: the option's deadline
// when it was given (it says how long a file may hold a worker up), else
// DefaultMeasureDecodeTimeout (the option's default of 10 seconds suits an analysis, not the
// decoding of a large film's samples on a busy machine). The rows' deadline (MeasureDeadline)
// grows with their work whatever the option says.
// MeasureDecodeTimeout(true, 5 s) -> 5 s; (false, 10 s) -> 30 s.
std::chrono::milliseconds MeasureDecodeTimeout(bool timeout_given, std::chrono::milliseconds timeout);
// How both programs' --help says it.
inline constexpr char TimeoutHelp[] =
    "Seconds an analysis may take before it is stopped (the file may be damaged, or the disk slow); given, also "
    "the seconds a measurement may take to decode its samples (30 when not given)";
static_assert(DefaultMeasureDecodeTimeout == std::chrono::seconds(30), "TimeoutHelp says 30");

// What each row may take, from the work it is: RowSeconds, and for each frame sampled and pixel
// of the measured picture the seconds of the codec below. About twenty times what one row of two
// passes took on one core of the machine of docs/measure-accuracy.md (x264 100 ns, xvid 70 ns,
// x265 400 ns, av1 90 ns per pixel and frame, at sizes up to the source's), so that a loaded
// machine is never cut short, nor a row whose second pass is made again four times (six passes,
// measure/measure_row.h), and a runaway worker still ends.
inline constexpr double RowSeconds = 5.0;
double SecondsPerPixelFrame(MeasureCodec codec);

// The time the rows not yet done may take, and the answer after them: RowSeconds + (total - done)
// * (RowSeconds + frames * pixels * SecondsPerPixelFrame(codec)), whatever the number of
// processors (a busy machine may give it one), rounded up to the millisecond, at most
// MaxAnalysisTimeout. pixels is a row's: the larger of the measured picture's (every row is
// compared at that size) and row_pixels, the largest row left when rows may lie above the picture
// (one scaled up is encoded at its own size).
// MeasureDeadline(X264, {0, 3, 43, 57600}) -> 5 + 3 * (5 + 43 * 57600 * 2e-6) = 34.861 s;
// with row_pixels 1920 * 1080 -> 5 + 3 * (5 + 43 * 2073600 * 2e-6) = 554.989 s.
std::chrono::milliseconds MeasureDeadline(MeasureCodec codec, const MeasureProgress& progress,
                                          std::uint64_t row_pixels = 0);

// The most sample frames a measurement can report for pictures of pixels each: what
// SampleDecodeBytes holds at 1.5 bytes a pixel (yuv420p), and never fewer than one frame a sample
// (SampleCount). MaxSampleFrames(320 * 180) -> 49710; (7680 * 4320) -> 86; (16384 * 16384) -> 10.
std::uint64_t MaxSampleFrames(std::uint64_t pixels);

// A measuring worker's progress as the programs follow it against their request: a step that does
// not fit is refused, and only a step that advances the work moves the deadline, so that the
// deadline never reaches past what the request's rows allow.
class MeasureProgressWatch {
 public:
  explicit MeasureProgressWatch(const WorkerRequest& request);
  // The time the rest may take from now (MeasureDeadline, with the request's largest row when it
  // asks for rows above the picture) when step advances the work (the first
  // step, or one whose Done is above the last one's); nullopt when it does not, and the deadline
  // stays where it was. Throws WireError when step does not fit: any step of a border detection
  // (it sends none); Total above the request's rows or Done above Total, either below the last
  // step's; SampleFrames or PicturePixels 0, other than the first step's, PicturePixels above the
  // crop's (else MaxPicturePixels), SampleFrames above MaxSampleFrames.
  std::optional<std::chrono::milliseconds> Take(const MeasureProgress& step);

 private:
  bool Measuring = false;
  MeasureCodec Codec = MeasureCodec::Xvid;
  std::uint64_t Rows = 0;
  std::uint64_t MaxPixels = 0;
  std::uint64_t LargestRowPixels = 0;  // 0 unless the request asks for rows above the picture
  std::optional<MeasureProgress> Last;
};

// Throw WireError when result cannot be the worker's answer to request, as from a broken or hostile
// worker. A measurement: another codec or bitrate; a stop only the programs give (TimedOut, Crashed,
// Filtered, WorkerUnavailable, Killed, Cancelled); no Reason for a failure, or one for a success;
// rows, a best or warnings for a failure, more than SampleCount warnings; a row whose size the
// request does not have at that place in its order (more rows than asked, a size twice or not
// asked), or above the Picture it gives when the request leaves such rows out
// (MeasureRequest::AboveSource); an SSIM outside -1 to 1, a PSNR below 0, kbit/s below 0, either not a number; a Best not among the rows that reach the bitrate; more than
// SampleCount samples, or one not finite; SecondsTaken below 0 or not finite. A border detection:
// no Reason for a failure, or one for a success; on a success a stored frame of no pixels or more
// than MaxPicturePixels, a crop of no pixels or not inside it, or a display aspect not above 0.
void CheckAnswer(const MeasureRequest& request, const MeasureResult& result);
void CheckAnswer(const BorderRequest& request, const BorderResult& result);

// What a making may take from one of its progress steps until the next: RowSeconds + the frames
// left in this attempt (the rest of this pass and the whole of each pass after it, by the file's
// stated TotalFrames; none when it states none; in the verifying pass, VerifyPass, the rest of it
// alone, its frames counted as an encoding pass's: the made file decoded and compared in place of
// encoded), never fewer than MakeHeldFrames, * (
// MakeSecondsPerFrame + the made picture's pixels * SecondsPerPixelFrame(codec)), rounded up to
// the millisecond, at most MaxAnalysisTimeout. Progress comes every few frames, so the deadline
// follows the making however long the film.
// MakeDeadline(X264, {512, 288}, {1, 1, 2, 0, 250}) -> 5 + 500 * (0.02 + 147456 * 2e-6) = 162.456 s;
// at the pass's last frame, {1, 2, 2, 250, 250} -> 5 + 250 * 0.314912 = 83.728 s.
inline constexpr double MakeSecondsPerFrame = 0.02;  // decoding and scaling a 1920x1080 frame: ~20x one core
// The frames an encoder may still hold once the last is sent in, to be flushed at the pass's end:
// rc-lookahead's limit in libx264 and libx265.
inline constexpr double MakeHeldFrames = 250;
std::chrono::milliseconds MakeDeadline(MeasureCodec codec, FrameSize size, const MakeProgress& step);

// A making's progress as the programs follow it: as MeasureProgressWatch, a step that does not fit
// is refused and only one that advances moves the deadline.
class MakeProgressWatch {
 public:
  explicit MakeProgressWatch(const MakeFileRequest& request);
  // MakeDeadline from now when step advances (the first step, or one whose (Attempt, Pass, Frames)
  // is above the last one's); nullopt when it is the same. Throws WireError when it does not fit:
  // Attempt outside 1 to MaxMakeAttempts, Passes not 1 or 2, Pass outside 1 to Passes (or
  // VerifyPass when the request asks Verify), Passes or TotalFrames other than the first step's, or a
  // step below the last one.
  std::optional<std::chrono::milliseconds> Take(const MakeProgress& step);

 private:
  MeasureCodec Codec;
  FrameSize Size;
  bool Verify;
  std::optional<MakeProgress> Last;
};

// Throw WireError when result cannot be the worker's answer to request: a stop only the programs
// give (TimedOut, Crashed, Filtered, WorkerUnavailable, Killed); no Reason for a failure, or one
// for a success; on a failure any number but SecondsTaken, an SSIM, or any part; on a success
// another count of parts than request.Parts, a part of no bytes or above TargetBytes (when there is
// one), Bytes not the parts' sum, video bytes above the bytes, no frames, a bit/s of 0 or above the
// one asked, attempts outside 1 to MaxMakeAttempts, an achieved bit/s below 0 or not finite, an SSIM
// without Verify, none with it, or one outside -1 to 1; SecondsTaken below 0 or not finite.
void CheckAnswer(const MakeFileRequest& request, const MakeResult& result);

struct MeasureWorkerSettings {
  std::string Program;  // the worker program's path: DefaultMeasureWorkerProgram()
  std::chrono::milliseconds DecodeTimeout = DefaultMeasureDecodeTimeout;
};

// The measuring worker installed beside the running program:
// InstalledWorkerProgram("framefit-measure-worker").
std::string DefaultMeasureWorkerProgram();

using MeasureProgressHandler = std::function<void(const MeasureProgress&)>;
using MakeProgressHandler = std::function<void(const MakeProgress&)>;

class MeasureWorker {
 public:
  explicit MeasureWorker(MeasureWorkerSettings settings);
  ~MeasureWorker();  // closes the worker's socket; kills it when it has not ended a second later
  MeasureWorker(const MeasureWorker&) = delete;
  MeasureWorker& operator=(const MeasureWorker&) = delete;

  // The measurement of request in the worker (started on the first call). progress, when given,
  // runs on this thread for each progress message; cancel, when given, is read every 10 ms and,
  // once set, kills the worker: the result is then Cancelled. The worker has WorkerStartLimit to
  // say it has begun ("started"; a start-up slowed by a busy machine does not eat the file's
  // time), then DecodeTimeout from there until the first progress message, then MeasureDeadline
  // from each one. A file that cannot be read gets CannotDecode with the system's words, without
  // a worker. A worker that misses its deadline, crashes, is ended by a signal from outside (kill,
  // SIGTERM), runs out of memory, is stopped by its filter, cannot start or does not begin gives
  // TimedOut, Crashed, Killed, OutOfMemory, Filtered or WorkerUnavailable, its Reason a sentence:
  // "the measurement did not finish within 31.5 seconds", "the measuring worker crashed (signal 11,
  // Segmentation fault)", "the measuring worker was killed from outside the program (signal 9,
  // Killed)", "the measuring worker ran out of its 4 GiB of memory", "the measuring worker made a
  // call its system-call filter forbids", "the measuring worker could not run: cannot start /x: No
  // such file or directory", "the measuring worker could not run: it did not begin within 30
  // seconds". One that closes its socket without an answer has WorkerKillGrace to end, then is
  // killed: Crashed, "the measuring worker closed its socket without an answer and did not end";
  // one that sends anything before "started", or a second one, progress that does not fit
  // (MeasureProgressWatch) or an answer that does not (CheckAnswer), is broken and killed: Crashed,
  // "the measuring worker sent an answer that does not decode".
  MeasureResult Measure(const MeasureRequest& request, const MeasureProgressHandler& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

  // Border detection of the file in the worker, under the same start limit and DecodeTimeout;
  // failures as for Measure. The
  // samples stay in the worker, so that a Measure of the same file that follows does not decode
  // them again.
  BorderResult DetectBorders(const BorderRequest& request, const std::atomic<bool>* cancel = nullptr);

  // The making of request.Path into files, one a part (request.Parts of them), in the worker: files
  // are sent beside the request (the worker gets its own descriptors of them and writes nothing
  // else outside its /tmp), so open each for writing, regular and empty; they stay the caller's to
  // close, to name or to remove. Timed as
  // Measure: WorkerStartLimit, DecodeTimeout until the first progress, then MakeDeadline from each
  // step that advances (MakeProgressWatch). The worker's stops come as it gives them (CannotRead,
  // CannotHold, ..., DoesNotFit with its sentence); a file that cannot be read is CannotRead "the
  // file cannot be read: <the system's words>" without a worker; the worker's end as Measure's, as
  // MakeStop, "the making was cancelled", "the making did not finish within 31.5 seconds". An answer
  // that does not fit (CheckAnswer), or whose PartBytes are not the files' sizes, is a broken worker.
  MakeResult Make(const MakeFileRequest& request, std::span<const int> files, const MakeProgressHandler& progress = {},
                  const std::atomic<bool>* cancel = nullptr);

 private:
  struct Failure {
    MeasureStop Stop;
    std::string Reason;
  };
  // A progress message taken by the request's watch: the time the rest may take when it moves the
  // deadline, nullopt when it does not. Throws WireError when it does not fit the request.
  using ProgressTaker = std::function<std::optional<std::chrono::milliseconds>(const WorkerAnswer&)>;
  // The request for a file that can be read, answered by Ask; result holds what a failure keeps.
  template <class Result, class Request>
  Result Run(Request request, Result result, std::span<const int> files, const ProgressTaker& take,
             const std::atomic<bool>* cancel);
  // Sends request (with files beside it) and waits for its answer; nullopt with failure filled
  // when there is none. what names the work in the sentences: "measurement".
  std::optional<WorkerAnswer> Ask(const WorkerRequest& request, std::span<const int> files, const ProgressTaker& take,
                                  const std::atomic<bool>* cancel, const std::string& what, Failure& failure);

  // The worker closed its socket without an answer: why it ended, once it has; killed and reaped
  // when it has not ended by kill_at.
  Failure EndWithoutAnswer(std::chrono::steady_clock::time_point kill_at);
  // How the worker ended, as the measurement's stop and sentence; Hung says allowed.
  static Failure Failed(const WorkerEnd& end, std::chrono::milliseconds allowed, const std::string& what = "measurement");

  MeasureWorkerSettings Settings;
  WorkerProcess Process;
  std::vector<char> Message;  // one received message, and a byte more to see a longer one
};

}  // namespace framefit
