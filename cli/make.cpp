/*
 * Adds the --make capability: its options are checked, and then each FILE is encoded by the
 * measuring worker into one or more part files. Check settles the container, audio handling, size
 * source and output names before any work, and may turn on the measurement so that a measured best
 * size exists. At Step::Make, MakeOne resets the stop flags and MakeInto builds the request. It
 * opens temporary files beside each part name under SIGINT and SIGTERM handlers, streams progress
 * to a terminal line and names the parts only when the worker reports completion. The result lands
 * in Outcome::Made, which PrintMade and MadeJson turn into text lines or the "make" JSON member.
 */
#include "cli/make.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <vector>

#include "analysis/shown_text.h"
#include "cli/capabilities.h"
#include "core/number_text.h"
#include "measure_client/temporary_output.h"

namespace framefit {

namespace fs = std::filesystem;

// Runs twice: in Check before any work, and again in MakeInto just before the temporary files are
// made.
std::optional<std::string> MakeOutputProblem(const std::string& out, const std::string& input, bool force) {
  const std::string named = "--make " + ShownText(out);
  struct stat about {};
  // lstat judges a symbolic link at OUT as the link itself, so a link is refused as "not a regular
  // file" rather than followed.
  if (lstat(out.c_str(), &about) == 0) {
    std::error_code error;
    // This runs before the --force test, so even --force never lets the output replace the input;
    // with the error_code overload, a failed comparison simply counts as not equivalent.
    if (fs::equivalent(out, input, error)) return named + " is FILE itself: give another name";
    if (S_ISDIR(about.st_mode)) return named + " is a folder: give a file name";
    if (S_ISFIFO(about.st_mode)) return named + " is a FIFO, not a file";
    if (!S_ISREG(about.st_mode)) return named + " is not a regular file";
    if (!force) return named + " exists: give --force to replace it";
  }
  // A bare name such as "out.mkv" has an empty parent, which stands for the current folder.
  fs::path folder = fs::path(out).parent_path();
  if (folder.empty()) folder = ".";
  // The file is made under a temporary name in this folder, then renamed: both need it writable.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return named + " cannot be written there: " + std::strerror(errno);
  return std::nullopt;
}

std::string PartPath(const std::string& out, int k, int parts) {
  if (parts == 1) return out;
  const fs::path path(out);
  std::string number = std::to_string(k);
  // Zero-pads k to the digit count of parts: with 12 parts, k = 3 becomes "03". Because k runs
  // from 1 to parts, it never has more digits than parts, so the count inserted is never negative.
  number.insert(0, std::to_string(parts).size() - number.size(), '0');
  // ("dir/film.avi", 3, 12) gives stem "film" and extension ".avi" under "dir": "dir/film-03.avi".
  return (path.parent_path() / (path.stem().string() + "-" + number + path.extension().string())).string();
}

std::string PathInFolder(const std::string& folder, const std::string& file, Container container) {
  // Only FILE's stem is kept and its own folder is dropped, so "clips/a.mp4" into "out" as
  // Matroska becomes "out/a.mkv".
  return (fs::path(folder) / (fs::path(file).stem().string() + "." + ContainerKey(container))).string();
}

namespace {

// Ctrl+C or SIGTERM while a file is made: the making is cancelled and its file removed, then the
// program ends by the same signal, as it would have without a file to clean up.
std::atomic<bool> Stopped{false};
// Written by the handler and read after the making, to raise the same signal again; sig_atomic_t
// keeps that write valid inside a handler.
volatile sig_atomic_t StopSignal = 0;
// Only stores values, since little more is allowed in a signal handler; the worker sees Stopped
// and cancels.
extern "C" void OnStop(int signal) {
  StopSignal = signal;
  Stopped = true;
}

// SIGINT and SIGTERM set Stopped while it stands; the earlier handlers come back after.
class StopSignals {
 public:
  // The previous dispositions are saved into OldInterrupt and OldTerminate so the destructor can
  // put them back.
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &OldInterrupt);
    sigaction(SIGTERM, &action, &OldTerminate);
  }
  // Restoring before EndBySignal raises means the re-sent signal reaches the earlier handler, by
  // default ending the program.
  ~StopSignals() {
    sigaction(SIGINT, &OldInterrupt, nullptr);
    sigaction(SIGTERM, &OldTerminate, nullptr);
  }
  // The signal that came, sent again once the handlers are back: after every file is removed.
  static void EndBySignal() {
    // Does nothing when no signal came during the making.
    if (StopSignal != 0) raise(StopSignal);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction OldInterrupt {};
  struct sigaction OldTerminate {};
};

// The frame size to make: --size as judged, else the measured best, else the recommended one.
std::optional<FrameSize> SizeToMake(const Options& options, const Outcome& outcome) {
  // The measured best is used only when no --size was given and the measurement named a best row;
  // otherwise the report's size is made, which is what is left once Check has reset --size
  // recommended.
  if (!options.Size && outcome.Measured && outcome.Measured->Best) return outcome.Measured->Best;
  return outcome.Report.Size;
}

// A time left as people read it: "0:21", "12:05", "1:02:09".
std::string TimeLeftText(double seconds) {
  // Rounded up, so 20.3 seconds show as "0:21". Hours appear only from 3600 seconds: 3729 gives
  // "1:02:09".
  const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
  const auto two = [](std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  if (whole >= 3600) return std::to_string(whole / 3600) + ":" + two(whole / 60 % 60) + ":" + two(whole % 60);
  return std::to_string(whole / 60) + ":" + two(whole % 60);
}

}  // namespace

std::string MakeProgressText(const MakeProgress& step, std::int64_t frames_before, double seconds) {
  std::string text =
      step.Pass == VerifyPass ? std::string("verifying") : "pass " + std::to_string(step.Pass) + "/" + std::to_string(step.Passes);
  if (step.Attempt > 1) text += " (attempt " + std::to_string(step.Attempt) + ")";
  text += ", " + GroupThousands(std::to_string(step.Frames)) + " of " + GroupThousands(std::to_string(step.TotalFrames)) +
          " frames";
  // Counts frames over all passes so far against the time since the first step. A zero or tiny
  // time may give an infinite or NaN rate, which the next test rejects, since NaN fails "> 0".
  const double per_second = static_cast<double>(frames_before + step.Frames) / seconds;
  if (seconds < 0.5 || !(per_second > 0)) return text;
  text += ", " + FormatFixed(per_second, 0) + " frames a second";
  if (step.TotalFrames <= 0) return text;
  // The rest of this pass plus every later pass in full. For pass 2 of 2 at 1,234 of 3,000 with
  // 3,000 frames before and 48.67 s: the rate is 4,234 / 48.67, about 87, and 1,766 frames are
  // left, 20.3 s, shown as "0:21".
  const std::int64_t left =
      std::max<std::int64_t>(0, step.TotalFrames - step.Frames) + std::int64_t{std::max(step.Passes - step.Pass, 0)} * step.TotalFrames;
  return text + ", " + TimeLeftText(static_cast<double>(left) / per_second) + " left";
}

namespace {

// MakeProgressText on one line of a terminal's standard error, the frames a second counted from
// the first step.
class MakeProgressLine {
 public:
  // The line is drawn only when standard error is a terminal; otherwise Show and the destructor
  // write nothing.
  explicit MakeProgressLine(std::string path) : Path(std::move(path)), Shown(isatty(STDERR_FILENO) == 1) {}
  ~MakeProgressLine() {
    // Carriage return and erase-line clear the progress text so the printed answer starts on a
    // clean line.
    if (Shown) std::cerr << "\r\x1b[K" << std::flush;
  }
  MakeProgressLine(const MakeProgressLine&) = delete;
  MakeProgressLine& operator=(const MakeProgressLine&) = delete;

  void Show(const MakeProgress& step) {
    if (!Shown) return;
    const auto now = std::chrono::steady_clock::now();
    if (!Began) Began = now;
    // When the attempt or pass changes, the last count seen in the finished pass is added, so the
    // rate spans every pass read so far.
    if (Last && (Last->Attempt != step.Attempt || Last->Pass != step.Pass)) FramesBefore += Last->Frames;
    Last = step;
    std::cerr << "\r\x1b[KMaking " << ShownText(Path) << ": "
              << MakeProgressText(step, FramesBefore, std::chrono::duration<double>(now - *Began).count()) << std::flush;
  }

 private:
  std::string Path;
  bool Shown;
  std::optional<std::chrono::steady_clock::time_point> Began;
  std::optional<MakeProgress> Last;
  std::int64_t FramesBefore = 0;  // read in the passes before this one
};

// Returns nothing, so callers write "return Fail(...)" to record the failure and leave in one
// step.
void Fail(const std::string& path, Outcome& outcome, const std::string& why) {
  outcome.Failure = OutcomeError{"make failed", ShownText(path) + ": the file could not be made: " + why};
}

// Where path is made: OUT, or inside the folder OUT.
std::string OutputFor(const Options& options, const std::string& path) {
  // In folder mode each FILE gets its own name inside OUT; otherwise OUT itself is the single
  // output.
  return options.MakeIntoFolder ? PathInFolder(*options.MakeOut, path, options.MakeContainer) : *options.MakeOut;
}

// Each part's name for the file made into out.
std::vector<std::string> PartPaths(const std::string& out, int parts) {
  std::vector<std::string> paths;
  for (int k = 1; k <= parts; ++k) paths.push_back(PartPath(out, k, parts));
  return paths;
}

// The SSIM the measurement gave size, when it measured it.
std::optional<double> PredictedSsim(const Outcome& outcome, FrameSize size) {
  // Null without a measurement or when the made size was not one of its rows, for example a --size
  // that was not measured.
  if (!outcome.Measured) return std::nullopt;
  for (const MeasuredSize& row : outcome.Measured->Sizes) {
    if (row.Size == size) return row.Ssim;
  }
  return std::nullopt;
}

// The film made into its parts: a temporary file beside each part's name, whose descriptors alone
// go to the worker, all named once the answer says every part is complete and within the target;
// removed otherwise.
void MakeInto(const Options& options, const Calculation& calculation, Outcome& outcome, Measuring& measuring) {
  const std::string& path = calculation.Path;
  const std::string out = OutputFor(options, path);
  MakeFileRequest request;
  request.Path = path;
  request.Codec = options.Codec;
  request.FileContainer = options.MakeContainer;
  // The plan's video bitrate under --target-size, else the bitrate box's text converted to bit/s.
  request.BitsPerSecond = outcome.Plan ? outcome.Plan->VideoBitsPerSecond
                                       : std::int64_t{BitsPerSecondFromText(outcome.Texts.ReadText(TextName::BitrateEdit))};
  request.TargetBytes = options.TargetBytes.value_or(0);
  request.Jobs = static_cast<std::uint32_t>(options.Jobs);
  request.Preset = options.Preset;
  request.KeepAudio = options.KeepFilmAudio;
  request.AudioAs = options.MakeAudio;
  request.AudioFiles = options.AudioFiles;
  request.Parts = options.Parts.value_or(1);
  request.Verify = options.Verify;
  if (outcome.Crop) request.Crop = outcome.Crop->Rect;
  const std::optional<FrameSize> size = SizeToMake(options, outcome);
  // Odd, zero or negative dimensions stop the making here, before any file exists.
  if (!size || size->Width % 2 != 0 || size->Height % 2 != 0 || size->Width <= 0 || size->Height <= 0)
    return Fail(path, outcome, "it needs a frame size of even width and height");
  if (request.BitsPerSecond <= 0) return Fail(path, outcome, "there is no bitrate to make it at");
  request.Size = *size;
  // A starting bitrate is derived only when a measurement exists, from its rows at the size being
  // made.
  if (outcome.Measured)  // measured with the making's codec and preset
    request.StartBitsPerSecond = MakeStartBitsPerSecond(outcome.Measured->Sizes, outcome.Measured->BitsPerSecond,
                                                        request.Size, request.BitsPerSecond);
  // The plan counted the tracks --audio gives: as many must be encoded.
  if (request.AudioAs && calculation.Facts && calculation.Facts->AudioTracks.size() != options.AudioTexts.size())
    return Fail(path, outcome, "it has " + std::to_string(calculation.Facts->AudioTracks.size()) +
                                   (calculation.Facts->AudioTracks.size() == 1 ? " audio track" : " audio tracks") +
                                   " and --audio gives " + std::to_string(options.AudioTexts.size()) +
                                   ": give --audio KBPS:CODEC once for each track");
  const std::vector<std::string> names = PartPaths(out, request.Parts);
  // Checked again now: a file may have come or gone since the options were read.
  for (const std::string& name : names) {
    if (const auto problem = MakeOutputProblem(name, path, options.Force)) return Fail(path, outcome, *problem);
  }
  // Declared before TemporaryOutputs, so it is destroyed after it: the temporary files are removed
  // while the handlers still catch signals, and only then are the earlier handlers restored.
  const StopSignals signals;  // before the files exist, so that no signal leaves them behind
  TemporaryOutputs files(names);
  if (!files.Error.empty())
    return Fail(path, outcome, "cannot make a file beside " + ShownText(names[files.Fds.size()]) + ": " + files.Error);
  MakeProgressLine line(out);
  // Stopped lets the worker notice Ctrl+C or SIGTERM and end early; each progress step redraws the
  // terminal line.
  const MakeResult result = measuring.Worker.Make(request, files.Fds, [&line](const MakeProgress& step) { line.Show(step); },
                                                  &Stopped);
  // Any stop but Complete leaves the temporaries unnamed, so nothing appears at the part names.
  if (result.Stop != MakeStop::Complete) return Fail(path, outcome, result.Reason);
  // Gives every temporary file its part name; --force lets an existing file there be replaced.
  if (const std::string error = files.Keep(names, options.Force); !error.empty())
    return Fail(path, outcome, "cannot name it " + ShownText(out) + ": " + error);
  outcome.Made = MadeOutput{out, names, result, *size, request.Codec, request.FileContainer, request.TargetBytes,
                            request.BitsPerSecond, PredictedSsim(outcome, *size)};
}

void MakeOne(const Options& options, const Calculation& calculation, Outcome& outcome, Measuring& measuring) {
  // Cleared for each FILE so that a stop seen by an earlier making does not cancel this one.
  Stopped = false;
  StopSignal = 0;
  MakeInto(options, calculation, outcome, measuring);
  // Runs after MakeInto has returned, so its handlers are restored and its temporary files are
  // already gone.
  StopSignals::EndBySignal();
}

std::string Grouped(std::int64_t number) { return GroupThousands(std::to_string(number)); }

// How much of the target a part takes, in percent.
long double PercentOfTarget(std::int64_t bytes, std::int64_t target) {
  // Callers use it only when target is above zero: 141,203 of 150,000 gives 94.1.
  return static_cast<long double>(bytes) * 100.0L / static_cast<long double>(target);
}

// A line for each part:
//   Made out.mkv: 141,203 bytes of 150,000 (94.1 %), 512x288, x264, 1 attempt
// and, where a part is further under its target than the margin and 1 % more:
//   Note: out.mkv is 8.2 % under its target: the encoder spent less than it was asked to
// and, verified:
//   Verified out.mkv: SSIM 0.9712 over 1,234 frames, against 0.9731 measured on the samples
void PrintMade(const Options& options, const MadeOutput& made, std::ostream& out) {
  for (std::size_t k = 0; k < made.PartPaths.size(); ++k) {
    const std::string name = ShownText(made.PartPaths[k]);
    const std::int64_t bytes = made.Result.PartBytes[k];
    out << "Made " << name << ": " << Grouped(bytes) << " bytes";
    if (made.TargetBytes > 0)
      out << " of " << Grouped(made.TargetBytes) << " (" << FormatFixed(PercentOfTarget(bytes, made.TargetBytes), 1) << " %)";
    out << ", " << made.Size.Width << "x" << made.Size.Height << ", " << CodecName(made.Codec) << ", "
        << made.Result.Attempts << (made.Result.Attempts == 1 ? " attempt" : " attempts") << '\n';
    if (made.TargetBytes == 0) continue;
    // At 94.1 % the part is 5.9 % under. With a margin of 5 the note needs more than 6 %, so 5.9
    // is not noted and 8.2 is.
    const long double under = 100.0L - PercentOfTarget(bytes, made.TargetBytes);
    if (under > options.MarginPercent + 1.0L)
      out << "Note: " << name << " is " << FormatFixed(under, 1)
          << " % under its target: the encoder spent less than it was asked to\n";
  }
  // Ssim is present only after a verifying pass, so there is no line without --verify.
  if (!made.Result.Ssim) return;
  out << "Verified " << ShownText(made.Path) << ": SSIM " << FormatFixed(*made.Result.Ssim, 4) << " over "
      << Grouped(made.Result.Frames) << " frames";
  if (made.PredictedSsim) out << ", against " << FormatFixed(*made.PredictedSsim, 4) << " measured on the samples";
  out << '\n';
}

// Unset values become JSON null: the target without --target-size, the preset when none was given,
// and either SSIM when absent.
nlohmann::json MadeJson(const MadeOutput& made, const std::string& preset) {
  nlohmann::json parts = nlohmann::json::array();
  for (std::size_t k = 0; k < made.PartPaths.size(); ++k)
    parts.push_back({{"path", JsonFileName(made.PartPaths[k])}, {"bytes", made.Result.PartBytes[k]}});
  return {{"path", JsonFileName(made.Path)},
          {"bytes", made.Result.Bytes},
          {"parts", parts},
          {"target_bytes", made.TargetBytes > 0 ? nlohmann::json(made.TargetBytes) : nlohmann::json(nullptr)},
          {"width", made.Size.Width},
          {"height", made.Size.Height},
          {"codec", CodecName(made.Codec)},
          {"preset", preset.empty() ? nlohmann::json(nullptr) : nlohmann::json(preset)},
          {"container", ContainerKey(made.FileContainer)},
          {"video_bits_per_second", made.BitsPerSecond},
          {"achieved_video_bits_per_second", made.Result.AchievedVideoBitsPerSecond},
          {"attempts", made.Result.Attempts},
          {"seconds_taken", made.Result.SecondsTaken},
          {"ssim", made.Result.Ssim ? nlohmann::json(*made.Result.Ssim) : nlohmann::json(nullptr)},
          {"predicted_ssim", made.PredictedSsim ? nlohmann::json(*made.PredictedSsim) : nlohmann::json(nullptr)}};
}

// The container of OUT's name: .avi, .mkv or .mp4.
std::optional<Container> ContainerOfName(const std::string& out) {
  const std::string extension = fs::path(out).extension().string();
  // Covers no extension and a lone dot; substr(1) then drops the dot, so ".mkv" is parsed as
  // "mkv".
  if (extension.size() < 2) return std::nullopt;
  try {
    // An unknown extension makes ParseContainer throw, and that is answered as no container.
    return ParseContainer(std::string_view(extension).substr(1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// --audio as the making takes it: KBPS:CODEC, the same for every track, encodes each track again;
// KBPS alone copies it (the bitrate only plans); none leaves the audio out.
std::optional<AudioEncoding> MakeAudioOf(const Options& options) {
  const auto coded = [](const std::string& text) { return text.find(':') != std::string::npos; };
  // Null when no --audio text holds a colon: then the film's tracks are copied or left out rather
  // than encoded.
  if (!options.GivenAudio || std::none_of(options.AudioTexts.begin(), options.AudioTexts.end(), coded)) return std::nullopt;
  const AudioTrack& first = options.GivenAudio->front();
  // Walks only the --audio entries; GivenAudio also holds the --audio-file tracks after them, and
  // those are not judged here.
  for (std::size_t k = 0; k < options.AudioTexts.size(); ++k) {  // --audio-file's tracks come after these
    const AudioTrack& track = (*options.GivenAudio)[k];
    if (track.StreamBytes)
      throw UsageError("--make encodes audio at a bitrate: give --audio KBPS:CODEC, such as 128:mp3, not a size");
    // Every entry must name a codec and share the first one's kbit/s and codec, so "128:mp3
    // 96:mp3" is refused.
    if (!coded(options.AudioTexts[k]) || track.Kbps != first.Kbps || track.Codec != first.Codec)
      throw UsageError("--make encodes every audio track alike: give --audio KBPS:CODEC once for each track, all the "
                       "same, or --audio KBPS alone to copy them");
  }
  if (std::find(std::begin(MakeAudioCodecs), std::end(MakeAudioCodecs), first.Codec) == std::end(MakeAudioCodecs))
    throw UsageError(std::string("--make encodes audio as mp3, mp2, ac3, aac or opus, not ") + AudioCodecKey(first.Codec) +
                     ": give one of them, or --audio KBPS alone to copy the track");
  // kbit/s to whole bit/s: 128 becomes 128000.
  return AudioEncoding{first.Codec, std::llround(first.Kbps * 1000.0)};
}

class MakeCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_option("--make", options.MakeOut,
                   "Make the file itself into OUT at the bitrate (--bitrate, or --target-size's plan), at the size "
                   "measured best (the measurement runs first), --size W:H or --size recommended, with --codec (x264 "
                   "by default) into "
                   "--container or OUT's (.avi, .mkv, .mp4), in --parts files named OUT-1, OUT-2, ...; it appears "
                   "only complete and within the target. OUT may be a folder: each FILE is made into it, as its "
                   "name with the container's extension");
    app.add_flag("--force", options.Force, "With --make: replace OUT when it exists");
    app.add_flag("--verify", options.Verify,
                 "With --make, one file in one part: compare the made file with FILE over its whole length and "
                 "say its SSIM, beside the one --measure predicted from its samples");
  }
  std::string UsageLines() const override {
    return "       framefit-cli --make OUT (--bitrate KBPS | --target-size SIZE [--parts N] [--container avi|mkv|mp4]\n"
           "                    [--audio KBPS[:CODEC]... | --audio none] [--audio-file PATH]...)\n"
           "                    [--size W:H | --size recommended]\n"
           "                    [--codec xvid|x264|x265|av1] [--preset NAME] [--force] [--verify] [--print-command] FILE\n"
           "       framefit-cli --make FOLDER ... FILE...\n";
  }
  // The order matters: options without --make are refused first, then the size, folder mode, file
  // count, bitrate, container and audio are settled, and the output names are checked last, once
  // OutputFor can be computed.
  void Check(const CLI::App& app, Options& options) const override {
    if (options.Force && !options.MakeOut) throw UsageError("--force lets --make replace OUT: give it with --make");
    if (options.Verify && !options.MakeOut) throw UsageError("--verify compares the file --make makes: give it with --make");
    const bool recommended = options.Size == std::optional<std::string>("recommended");
    if (recommended && !options.MakeOut)
      throw UsageError("--size recommended is the size --make makes the file at: give it with --make, or give W:H");
    if (!options.MakeOut) return;
    // The size measured best unless a size is given: the measurement runs first.
    if (recommended) {
      // No size is then given and Measure is not turned on, so SizeToMake falls back to the
      // report's size unless a measurement still runs.
      options.Size.reset();
    } else if (!options.Size) {
      // With no --size, the measurement is forced so that SizeToMake has a measured best.
      options.Measure = true;
    }
    const std::string& out = *options.MakeOut;
    std::error_code error;
    // False when OUT does not exist, since the error_code overload reports rather than throws.
    options.MakeIntoFolder = fs::is_directory(out, error);
    if (options.Files.empty()) throw UsageError("--make makes a file of each FILE: give one");
    if (!options.MakeIntoFolder && options.Files.size() != 1)
      throw UsageError("--make " + ShownText(out) + " is one file: give one FILE, or a folder to make each FILE into");
    if (options.Verify && (options.MakeIntoFolder || options.Parts.value_or(1) != 1))
      throw UsageError("--verify compares one made file with FILE: give --make a file name, without --parts");
    if (app.count("--bitrate") == 0 && !options.TargetSizeText)
      throw UsageError("--make needs the bitrate to make the file at: give --bitrate or --target-size");
    // --container comes first, then Matroska in folder mode, then OUT's extension; a file name
    // with none of these is refused.
    if (options.GivenContainer) {
      options.MakeContainer = *options.GivenContainer;
    } else if (options.MakeIntoFolder) {
      options.MakeContainer = Container::Matroska;
    } else if (const auto container = ContainerOfName(out)) {
      options.MakeContainer = *container;
    } else {
      throw UsageError("--make " + ShownText(out) + " does not say its container: name it .avi, .mkv or .mp4, or give "
                       "--container");
    }
    options.MakeAudio = MakeAudioOf(options);
    // Without --audio, the film's audio is kept only when no --audio-file is given; with --audio,
    // it is kept unless the parsed --audio list is empty.
    options.KeepFilmAudio = options.AudioTexts.empty() ? options.AudioFiles.empty()
                                                       : !(options.GivenAudio && options.GivenAudio->empty());
    if (options.AudioFiles.size() > MaxAudioFiles)
      throw UsageError("--make takes at most " + std::to_string(MaxAudioFiles) + " audio files");
    std::set<std::string> made;
    for (const std::string& file : options.Files) {
      const std::string into = OutputFor(options, file);
      // Two FILEs with one stem, such as a/x.mp4 and b/x.avi, would both become OUT/x.mkv, so that
      // is refused.
      if (!made.insert(into).second)
        throw UsageError("--make would make " + ShownText(into) + " of two FILEs: give FILEs of different names");
      // Every part name of every FILE is checked up front, so a clash is reported before any
      // encoding starts.
      for (const std::string& name : PartPaths(into, options.Parts.value_or(1))) {
        if (const auto problem = MakeOutputProblem(name, file, options.Force)) throw UsageError(*problem);
      }
    }
  }
  bool NeedsMeasureWorker(const Options& options) const override { return options.MakeOut.has_value(); }
  void Run(Step step, Calculation& calculation) const override {
    // Runs only at Step::Make, after the measurement step has had its chance to fill
    // Outcome::Measured.
    if (step == Step::Make && calculation.Given.MakeOut)
      MakeOne(calculation.Given, calculation, calculation.Result, *calculation.Measure);
  }
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    if (part == Part::Tail && printing.Result.Made) PrintMade(printing.Given, *printing.Result.Made, out);
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    if (printing.Given.MakeOut)
      json["make"] = printing.Result.Made ? MadeJson(*printing.Result.Made, printing.Given.Preset) : nlohmann::json(nullptr);
  }
};

}  // namespace

const Capability& MakeCapability() {
  // One instance, built on first call and shared by every caller.
  static const MakeCli capability;
  return capability;
}

}  // namespace framefit
