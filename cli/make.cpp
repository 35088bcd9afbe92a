#include "cli/make.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "analysis/shown_text.h"
#include "cli/capabilities.h"
#include "core/number_text.h"

namespace framefit {

namespace fs = std::filesystem;

std::optional<std::string> MakeOutputProblem(const std::string& out, const std::string& input, bool force) {
  const std::string named = "--make " + ShownText(out);
  struct stat about {};
  if (lstat(out.c_str(), &about) == 0) {
    std::error_code error;
    if (fs::equivalent(out, input, error)) return named + " is FILE itself: give another name";
    if (S_ISDIR(about.st_mode)) return named + " is a folder: give a file name";
    if (S_ISFIFO(about.st_mode)) return named + " is a FIFO, not a file";
    if (!S_ISREG(about.st_mode)) return named + " is not a regular file";
    if (!force) return named + " exists: give --force to replace it";
  }
  fs::path folder = fs::path(out).parent_path();
  if (folder.empty()) folder = ".";
  // The file is made under a temporary name in this folder, then renamed: both need it writable.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return named + " cannot be written there: " + std::strerror(errno);
  return std::nullopt;
}

namespace {

// Ctrl+C or SIGTERM while a file is made: the making is cancelled and its file removed, then the
// program ends by the same signal, as it would have without a file to clean up.
std::atomic<bool> Stopped{false};
volatile sig_atomic_t StopSignal = 0;
extern "C" void OnStop(int signal) {
  StopSignal = signal;
  Stopped = true;
}

// SIGINT and SIGTERM set Stopped while it stands; the earlier handlers come back after.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &OldInterrupt);
    sigaction(SIGTERM, &action, &OldTerminate);
  }
  ~StopSignals() {
    sigaction(SIGINT, &OldInterrupt, nullptr);
    sigaction(SIGTERM, &OldTerminate, nullptr);
  }
  // The signal that came, sent again once the handlers are back: after every file is removed.
  static void EndBySignal() {
    if (StopSignal != 0) raise(StopSignal);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction OldInterrupt {};
  struct sigaction OldTerminate {};
};

// A new, empty file beside out, only this process's (0600, O_EXCL), removed unless Keep names it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& out) : Path(out + ".XXXXXX.part") {
    Fd = mkostemps(Path.data(), 5, O_CLOEXEC);  // 5: the length of ".part"
    if (Fd < 0) Error = std::strerror(errno);
  }
  ~TemporaryFile() {
    if (Fd >= 0) close(Fd);
    if (Fd >= 0 || Made) unlink(Path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Named out, readable as a new file would be (0666 less the umask); an existing out is replaced
  // only when force. Empty when done, else why not.
  std::string Keep(const std::string& out, bool force) {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(Fd, 0666 & ~mask) != 0 || close(Fd) != 0) {
      Fd = -1;
      Made = true;
      return std::strerror(errno);
    }
    Fd = -1;
    Made = true;
    if (renameat2(AT_FDCWD, Path.c_str(), AT_FDCWD, out.c_str(), force ? 0 : RENAME_NOREPLACE) != 0)
      return std::strerror(errno);
    Made = false;  // it is out now
    return {};
  }

  std::string Path;
  int Fd = -1;
  std::string Error;  // why it could not be made

 private:
  bool Made = false;  // closed but still under the temporary name
};

// The frame size to make: --size as judged, else the measured best, else the recommended one.
std::optional<FrameSize> SizeToMake(const Options& options, const Outcome& outcome) {
  if (!options.Size && outcome.Measured && outcome.Measured->Best) return outcome.Measured->Best;
  return outcome.Report.Size;
}

// Pass, frames and frames a second on one line of a terminal's standard error.
class MakeProgressLine {
 public:
  explicit MakeProgressLine(std::string path) : Path(std::move(path)), Shown(isatty(STDERR_FILENO) == 1) {}
  ~MakeProgressLine() {
    if (Shown) std::cerr << "\r\x1b[K" << std::flush;
  }
  MakeProgressLine(const MakeProgressLine&) = delete;
  MakeProgressLine& operator=(const MakeProgressLine&) = delete;

  void Show(const MakeProgress& step) {
    if (!Shown) return;
    const auto now = std::chrono::steady_clock::now();
    if (step.Frames == 0) PassStart = now;
    const double seconds = std::chrono::duration<double>(now - PassStart).count();
    std::cerr << "\r\x1b[KMaking " << ShownText(Path) << ": pass " << step.Pass << "/" << step.Passes;
    if (step.Attempt > 1) std::cerr << " (attempt " << step.Attempt << ")";
    std::cerr << ", " << step.Frames << " of " << step.TotalFrames << " frames";
    if (seconds > 0.5) std::cerr << ", " << FormatFixed(static_cast<long double>(step.Frames) / seconds, 0) << " frames a second";
    std::cerr << std::flush;
  }

 private:
  std::string Path;
  bool Shown;
  std::chrono::steady_clock::time_point PassStart = std::chrono::steady_clock::now();
};

void Fail(const std::string& path, Outcome& outcome, const std::string& why) {
  outcome.Failure = OutcomeError{"make failed", ShownText(path) + ": the file could not be made: " + why};
}

// The file made into OUT: a temporary file beside it, whose descriptor alone goes to the worker,
// named OUT once the answer says it is complete and within the target; removed otherwise.
void MakeInto(const Options& options, const std::string& path, Outcome& outcome, Measuring& measuring) {
  const std::string& out = *options.MakeOut;
  MakeFileRequest request;
  request.Path = path;
  request.Codec = options.Codec;
  request.FileContainer = options.MakeContainer;
  request.BitsPerSecond = outcome.Plan ? outcome.Plan->VideoBitsPerSecond
                                       : std::int64_t{BitsPerSecondFromText(outcome.Texts.ReadText(TextName::BitrateEdit))};
  request.TargetBytes = options.TargetBytes.value_or(0);
  request.Jobs = static_cast<std::uint32_t>(options.Jobs);
  request.Preset = options.Preset;
  request.KeepAudio = !(options.GivenAudio && options.GivenAudio->empty());  // --audio none: the plan counted none
  if (outcome.Crop) request.Crop = outcome.Crop->Rect;
  const std::optional<FrameSize> size = SizeToMake(options, outcome);
  if (!size || size->Width % 2 != 0 || size->Height % 2 != 0 || size->Width <= 0 || size->Height <= 0)
    return Fail(path, outcome, "it needs a frame size of even width and height");
  if (request.BitsPerSecond <= 0) return Fail(path, outcome, "there is no bitrate to make it at");
  request.Size = *size;
  // Checked again now: the file may have come or gone since the options were read.
  if (const auto problem = MakeOutputProblem(out, path, options.Force)) return Fail(path, outcome, *problem);
  const StopSignals signals;  // before the file exists, so that no signal leaves it behind
  TemporaryFile file(out);
  if (file.Fd < 0) return Fail(path, outcome, "cannot make a file beside " + ShownText(out) + ": " + file.Error);
  MakeProgressLine line(out);
  const MakeResult result = measuring.Worker.Make(request, file.Fd, [&line](const MakeProgress& step) { line.Show(step); },
                                                  &Stopped);
  if (result.Stop != MakeStop::Complete) return Fail(path, outcome, result.Reason);
  if (const std::string error = file.Keep(out, options.Force); !error.empty())
    return Fail(path, outcome, "cannot name it " + ShownText(out) + ": " + error);
  outcome.Made = MadeOutput{out, result, *size, request.Codec, request.FileContainer, request.TargetBytes,
                            request.BitsPerSecond};
}

void MakeOne(const Options& options, const std::string& path, Outcome& outcome, Measuring& measuring) {
  Stopped = false;
  StopSignal = 0;
  MakeInto(options, path, outcome, measuring);
  StopSignals::EndBySignal();
}

std::string Grouped(std::int64_t number) { return GroupThousands(std::to_string(number)); }

// How much of the target the file takes, in percent.
long double PercentOfTarget(const MadeOutput& made) {
  return static_cast<long double>(made.Result.Bytes) * 100.0L / static_cast<long double>(made.TargetBytes);
}

//   Made out.mkv: 141,203 bytes of 150,000 (94.1 %), 512x288, x264, 1 attempt
// and, where the file is further under its target than the margin and 1 % more:
//   Note: out.mkv is 8.2 % under its target: the encoder spent less than it was asked to
void PrintMade(const Options& options, const MadeOutput& made, std::ostream& out) {
  out << "Made " << ShownText(made.Path) << ": " << Grouped(made.Result.Bytes) << " bytes";
  if (made.TargetBytes > 0)
    out << " of " << Grouped(made.TargetBytes) << " (" << FormatFixed(PercentOfTarget(made), 1) << " %)";
  out << ", " << made.Size.Width << "x" << made.Size.Height << ", " << CodecName(made.Codec) << ", "
      << made.Result.Attempts << (made.Result.Attempts == 1 ? " attempt" : " attempts") << '\n';
  if (made.TargetBytes > 0) {
    const long double under = 100.0L - PercentOfTarget(made);
    if (under > options.MarginPercent + 1.0L)
      out << "Note: " << ShownText(made.Path) << " is " << FormatFixed(under, 1)
          << " % under its target: the encoder spent less than it was asked to\n";
  }
}

nlohmann::json MadeJson(const MadeOutput& made, const std::string& preset) {
  return {{"path", made.Path},
          {"bytes", made.Result.Bytes},
          {"target_bytes", made.TargetBytes > 0 ? nlohmann::json(made.TargetBytes) : nlohmann::json(nullptr)},
          {"width", made.Size.Width},
          {"height", made.Size.Height},
          {"codec", CodecName(made.Codec)},
          {"preset", preset.empty() ? nlohmann::json(nullptr) : nlohmann::json(preset)},
          {"container", ContainerKey(made.FileContainer)},
          {"video_bits_per_second", made.BitsPerSecond},
          {"achieved_video_bits_per_second", made.Result.AchievedVideoBitsPerSecond},
          {"attempts", made.Result.Attempts},
          {"seconds_taken", made.Result.SecondsTaken}};
}

// The container of OUT's name: .avi, .mkv or .mp4.
std::optional<Container> ContainerOfName(const std::string& out) {
  const std::string extension = fs::path(out).extension().string();
  if (extension.size() < 2) return std::nullopt;
  try {
    return ParseContainer(std::string_view(extension).substr(1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class MakeCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_option("--make", options.MakeOut,
                   "Make the file itself into OUT at the bitrate (--bitrate, or --target-size's plan), at --size, "
                   "the measured best (--measure) or the recommended size, with --codec (x264 by default) into "
                   "--container or OUT's (.avi, .mkv, .mp4); it appears only complete and within the target");
    app.add_flag("--force", options.Force, "With --make: replace OUT when it exists");
  }
  std::string UsageLines() const override {
    return "       framefit-cli --make OUT (--bitrate KBPS | --target-size SIZE) [--size W:H | --measure]\n"
           "                    [--codec xvid|x264|x265|av1] [--preset NAME] [--container avi|mkv|mp4]\n"
           "                    [--force] [--print-command] FILE\n";
  }
  void Check(const CLI::App& app, Options& options) const override {
    if (options.Force && !options.MakeOut) throw UsageError("--force lets --make replace OUT: give it with --make");
    if (!options.MakeOut) return;
    const std::string& out = *options.MakeOut;
    if (options.Files.size() != 1) throw UsageError("--make makes one file: give one FILE");
    if (app.count("--bitrate") == 0 && !options.TargetSizeText)
      throw UsageError("--make needs the bitrate to make the file at: give --bitrate or --target-size");
    if (options.Parts && *options.Parts > 1) throw UsageError("--make makes a single file: give it without parts");
    if (options.GivenContainer) {
      options.MakeContainer = *options.GivenContainer;
    } else if (const auto container = ContainerOfName(out)) {
      options.MakeContainer = *container;
    } else {
      throw UsageError("--make " + ShownText(out) + " does not say its container: name it .avi, .mkv or .mp4, or give "
                       "--container");
    }
    if (const auto problem = MakeOutputProblem(out, options.Files.front(), options.Force)) throw UsageError(*problem);
  }
  bool NeedsMeasureWorker(const Options& options) const override { return options.MakeOut.has_value(); }
  void Run(Step step, Calculation& calculation) const override {
    if (step == Step::Make && calculation.Given.MakeOut)
      MakeOne(calculation.Given, calculation.Path, calculation.Result, *calculation.Measure);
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
  static const MakeCli capability;
  return capability;
}

}  // namespace framefit
