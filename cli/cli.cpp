#include "cli/cli.h"


#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <optional>
#include <ostream>
#include <sstream>
#include <variant>

#include "analysis/analysis_result.h"
#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "analysis/summary_text.h"
#include "core/arithmetic_error.h"
#include "core/number_text.h"
#include "core/size_calc.h"
#include "core/size_math.h"
#include "framefit_config.h"

namespace framefit {

namespace {

// The boxes the JSON shows, in the window's order.
constexpr TextName kShownTexts[] = {TextName::InfoMemo,           TextName::PlayTimeEdit,
                                    TextName::FrameRateEdit,      TextName::RecommendEdit,
                                    TextName::MinBitrateLabel,    TextName::MaxBitrateLabel,
                                    TextName::QualityFactorLabel, TextName::QualityVerdictLabel};

struct Options {
  std::optional<std::string> width, height, aspect, frame_rate;
  std::optional<std::int64_t> seconds;
  std::string bitrate = "1000";
  std::optional<std::string> size;
  std::string playtime, fps;
  bool json = false;
  std::vector<std::string> files;
  double DisplayRatio = 0.0;  // --aspect as a number, once parsed
  double timeout_seconds = std::chrono::duration<double>(DefaultAnalysisTimeout).count();
  std::chrono::milliseconds Timeout = DefaultAnalysisTimeout;  // --timeout, once checked
  int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));

  bool DescribesStream() const { return width || height || aspect || frame_rate || seconds; }
};

struct Failure {
  std::string kind;
  std::string message;
};

// One calculation's outcome: what the boxes show and what the numbers were.
struct Outcome {
  MemoryTexts texts;
  CalcReport report;
  std::optional<Failure> failure;
  std::vector<std::string> summary;  // file mode only
};

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Digits with at most one "." and at least one digit: "16", "2.35", ".5", "5.".
bool IsPlainDecimal(std::string_view text) {
  const std::size_t point = text.find('.');
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t digits = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_digit));
  return digits > 0 && digits + (point == std::string_view::npos ? 0 : 1) == text.size();
}

// "16:9" or "16/9" (a plain decimal number each side) means 16 / 9; any other text reads as a decimal.
double AspectFromText(const std::string& text) {
  const std::size_t mark = text.find_first_of(":/");
  if (mark == std::string::npos) return ParseDecimal(text);
  const std::string_view numerator = std::string_view(text).substr(0, mark);
  const std::string_view denominator_text = std::string_view(text).substr(mark + 1);
  if (!IsPlainDecimal(numerator) || !IsPlainDecimal(denominator_text)) return ParseDecimal(text);
  const long double denominator = ParseDecimal(denominator_text);
  if (denominator == 0.0L) throw UsageError("--aspect: the second number of \"" + text + "\" is 0");
  return static_cast<double>(ParseDecimal(numerator) / denominator);
}

// The window's boxes right after start-up, with what a person would have typed.
void FillBoxes(const Options& options, MemoryTexts& texts) {
  texts.WriteText(TextName::BitrateEdit, options.bitrate);
  texts.WriteText(TextName::PlayTimeEdit, options.playtime);
  texts.WriteText(TextName::FrameRateEdit, options.fps);
  if (options.size) texts.WriteText(TextName::RecommendEdit, *options.size);
}

// Recommends a size, or judges the one given with --size.
void Calculate(const Options& options, MediaState& state, Outcome& outcome) {
  try {
    if (options.size)
      CheckNewSize(state, outcome.texts, &outcome.report);
    else
      CalcSize(state, outcome.texts, &outcome.report);
  } catch (const ArithmeticError& error) {
    outcome.failure = Failure{KindName(error.kind()), error.what()};
  }
}

Outcome WhatIf(const Options& options) {
  Outcome outcome;
  FillBoxes(options, outcome.texts);
  MediaState state;
  state.WidthText = options.width.value_or("");
  state.HeightText = options.height.value_or("");
  const std::int32_t height = TextToInt(state.HeightText);
  if (!state.WidthText.empty() && height != 0)
    state.FrameRatio = FrameRatioFromTexts(state.WidthText, state.HeightText);
  state.DisplayRatio = options.aspect ? options.DisplayRatio : state.FrameRatio;
  state.FrameRateText = options.frame_rate.value_or("");
  state.PlayTimeSeconds = options.seconds.value_or(0);
  Calculate(options, state, outcome);
  return outcome;
}

// What the window shows after analysing the file and calculating, from the worker's result.
Outcome CalculateForFile(const Options& options, const std::string& path, const AnalysisResult& analysis) {
  Outcome outcome;
  FillBoxes(options, outcome.texts);
  outcome.texts.WriteText(TextName::VideoFileEdit, path);
  MediaState state;
  ApplyAnalysis(analysis, state, outcome.texts);
  // Read back from the box, not taken from the value: a library text holding a CR LF is two
  // lines there, and the output shows the lines the window shows.
  outcome.summary = SplitSummary(outcome.texts.ReadText(TextName::InfoMemo));
  switch (analysis.Stop) {
    case AnalysisStop::Complete:
      Calculate(options, state, outcome);
      return outcome;
    case AnalysisStop::NotReadable:
      outcome.failure = Failure{"no file", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::NameNotText:
    case AnalysisStop::CouldNotOpen:
    case AnalysisStop::NoVideo:
      outcome.failure = Failure{"no video", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::TimedOut:
    case AnalysisStop::Crashed:
    case AnalysisStop::OutOfMemory:
    case AnalysisStop::Filtered:
    case AnalysisStop::WorkerUnavailable:
      break;
  }
  outcome.failure = Failure{"analysis failed", AnalysisMessage(path, analysis)};
  return outcome;
}

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json ToJson(const Outcome& outcome) {
  nlohmann::json texts = nlohmann::json::object();
  for (TextName name : kShownTexts) texts[TextNameString(name)] = outcome.texts.ReadText(name);
  const CalcReport& report = outcome.report;
  nlohmann::json json;
  json["texts"] = texts;
  json["size"] = report.size ? nlohmann::json{{"width", report.size->width}, {"height", report.size->height}}
                             : nlohmann::json(nullptr);
  json["min_bitrate"] = OrNull(report.min_bitrate);
  json["max_bitrate"] = OrNull(report.max_bitrate);
  json["quality_factor"] = OrNull(report.quality_factor);
  json["quality_good"] = OrNull(report.quality_good);
  json["error"] = outcome.failure ? nlohmann::json{{"kind", outcome.failure->kind}, {"message", outcome.failure->message}}
                                  : nlohmann::json(nullptr);
  return json;
}

std::string Dump(const nlohmann::json& json) {
  // Texts are taken byte for byte, so they need not be valid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintTexts(const Outcome& outcome, std::ostream& out) {
  const std::string size = outcome.texts.ReadText(TextName::RecommendEdit);
  if (!size.empty()) out << "Recommend size: " << size << '\n';
  for (TextName name : {TextName::MinBitrateLabel, TextName::MaxBitrateLabel, TextName::QualityFactorLabel,
                        TextName::QualityVerdictLabel}) {
    const std::string text = outcome.texts.ReadText(name);
    if (!text.empty()) out << text << '\n';
  }
}

// CLI11 takes "--bitrate=" as a missing value; as two arguments the empty value is kept.
std::vector<std::string> SplitEmptyValues(const std::vector<std::string>& args) {
  std::vector<std::string> split;
  for (const std::string& arg : args) {
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
      split.push_back(arg.substr(0, arg.size() - 1));
      split.emplace_back();
    } else {
      split.push_back(arg);
    }
  }
  return split;
}

// What a stream description must hold before a size can be recommended: a width and a height that
// read as whole numbers other than 0, and an aspect, when given, that reads as a number other than 0.
void CheckStream(const Options& options) {
  if (options.size && !options.width && !options.height) return;  // judging a size needs no frame
  for (const auto& [name, value] : {std::pair{"--width", options.width}, std::pair{"--height", options.height}}) {
    if (!value) throw UsageError(std::string(name) + " is missing: a stream needs --width and --height");
    if (TextToInt(*value) == 0)
      throw UsageError(std::string(name) + " \"" + *value + "\" does not read as a number of pixels");
  }
  if (options.aspect && AspectFromText(*options.aspect) == 0.0)
    throw UsageError("--aspect \"" + *options.aspect +
                     "\" does not read as an aspect ratio: give it as 16:9, 4/3 or a decimal such as 1.33333");
}

// CLI11 says "--width: At Most 1 required but received 2" for an option given twice.
std::string MismatchSentence(const std::string& what) {
  const std::size_t colon = what.find(':');
  if (colon == std::string::npos || what.find("At Most 1 required") == std::string::npos) return what;
  return what.substr(0, colon) + " is given more than once: give it once";
}

constexpr int MaxJobs = 256;

constexpr char UsageText[] =
    "Usage: framefit-cli [--bitrate KBPS | --size W:H] [--playtime S] [--fps F] [--json] FILE...\n"
    "       framefit-cli --width W --height H [--aspect A] [--frame-rate F] [--seconds S] [--bitrate KBPS]\n"
    "                    [--json]\n"
    "       framefit-cli --size W:H --playtime S --fps F [--bitrate KBPS] [--json]\n";

// How a run ends before any calculation: --help, --version or wrong usage.
struct EarlyExit {
  int status = 0;
  std::string out;
  std::string err;
};

// The options, or how the run ends without calculating.
std::variant<Options, EarlyExit> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  CLI::App app{
      "Recommends a frame size for a target video bitrate and judges the quality of a bitrate for a size.\n"
      "Describe a stream with --width, --height, --aspect, --frame-rate and --seconds, or name video files.",
      "framefit-cli"};
  app.set_version_flag("--version", std::string("framefit-cli ") + FRAMEFIT_VERSION);
  app.add_option("--width", options.width, "Frame width of the stream, as text");
  app.add_option("--height", options.height, "Frame height of the stream, as text");
  app.add_option("--aspect", options.aspect, "Display aspect ratio: 16:9, 4/3 or a decimal such as 1.33333");
  app.add_option("--frame-rate", options.frame_rate, "Frame rate of the stream, as text (25.000)");
  app.add_option("--seconds", options.seconds, "Play time of the stream in seconds");
  app.add_option("--bitrate", options.bitrate, "Target bitrate in kbit/s (the Target bitrate box)")
      ->capture_default_str();
  app.add_option("--size", options.size, "Judge this size, width:height, instead of recommending one");
  app.add_option("--playtime", options.playtime, "The PlayTime box: play time in seconds");
  app.add_option("--fps", options.fps, "The FrameRate box: frame rate");
  app.add_flag("--json", options.json, "One JSON object per line");
  app.add_option("--timeout", options.timeout_seconds,
                 "Seconds an analysis may take before it is stopped (the file may be damaged, or the disk slow)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  // Each job is a worker process with the library loaded; past a few per processor they only contend.
  app.add_option("--jobs", options.jobs, "Files analysed at once (default: the number of processors)")
      ->check(CLI::Range(1, MaxJobs));
  app.add_option("FILE", options.files, "Video files to analyse");

  const std::vector<std::string> split = SplitEmptyValues(args);
  std::vector<std::string> reversed(split.rbegin(), split.rend());  // CLI11 takes them last first
  const auto usage = [](const std::string& message) {
    return EarlyExit{2, "", "framefit-cli: " + message + "\nRun framefit-cli --help for the options.\n"};
  };
  try {
    app.parse(reversed);
    if (options.DescribesStream() && !options.files.empty())
      throw UsageError("--width, --height, --aspect, --frame-rate and --seconds describe a stream; they cannot be "
                       "given with FILE");
    if (options.files.empty() && !options.DescribesStream() && !options.size)
      return EarlyExit{2, "", std::string(UsageText) + "Run framefit-cli --help for the options.\n"};
    if (options.files.empty()) CheckStream(options);
    if (options.aspect) options.DisplayRatio = AspectFromText(*options.aspect);
    const auto timeout = DeadlineFromSeconds(options.timeout_seconds);
    if (!timeout) throw UsageError(TimeoutUsage);
    options.Timeout = *timeout;
    return options;
  } catch (const CLI::Success& success) {  // --help and --version
    std::ostringstream out, err;
    const int status = app.exit(success, out, err);
    return EarlyExit{status, out.str(), err.str()};
  } catch (const CLI::ArgumentMismatch& error) {
    return usage(MismatchSentence(error.what()));
  } catch (const CLI::ParseError& error) {
    return usage(error.what());
  } catch (const UsageError& error) {
    return usage(error.what());
  }
}

// Files done of all and failures so far, on one line of a terminal's standard error, rewritten
// as files finish; gone once the batch is done.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::size_t total, bool shown) : Err(err), Total(total), Shown(shown) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Count(bool failed) {
    ++Done;
    if (failed) ++Failed;
    Draw();
  }
  // Around a result printed while the line stands, so that the two never mix.
  void Clear() {
    if (Shown && Drawn) Err << "\r\x1b[K" << std::flush;
    Drawn = false;
  }
  void Draw() {
    if (!Shown || Done == Total) return;
    Err << "\r" << Done << " of " << Total << " files, " << Failed << " failed" << std::flush;
    Drawn = true;
  }

 private:
  std::ostream& Err;
  std::size_t Total;
  bool Shown;
  bool Drawn = false;
  std::size_t Done = 0;
  std::size_t Failed = 0;
};

// A batch of more than a few files, in plain text, to a terminal, shows its progress.
constexpr std::size_t ProgressFromFiles = 4;

// Every calculation the options ask for, each outcome handed on in the order of the files as soon
// as it and all before it are done. Files are analysed by one worker per job at once.
void RunCalculations(const Options& options, std::ostream& err, const std::function<void(const Outcome&)>& deliver) {
  if (options.files.empty()) {
    deliver(WhatIf(options));
    return;
  }
  const int jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(options.jobs), options.files.size()));
  AnalysisWorkers workers({DefaultWorkerProgram(), options.Timeout}, jobs);
  ProgressLine progress(err, options.files.size(),
                        !options.json && options.files.size() >= ProgressFromFiles && isatty(STDERR_FILENO) == 1);
  std::vector<std::optional<Outcome>> finished(options.files.size());
  std::size_t next = 0;
  workers.AnalyzeAll(options.files, [&](std::size_t index, const AnalysisResult& analysis) {
    finished[index] = CalculateForFile(options, options.files[index], analysis);
    progress.Count(finished[index]->failure.has_value());
    if (next != index) return;
    progress.Clear();
    for (; next < finished.size() && finished[next]; ++next) {
      deliver(*finished[next]);
      finished[next].reset();
    }
    progress.Draw();
  });
}

// One outcome as plain text or one JSON line; its failure, if any, on err. True when it failed.
bool PrintOutcome(const Options& options, std::size_t index, const Outcome& outcome, std::ostream& out,
                  std::ostream& err) {
  if (options.json) {
    nlohmann::json json = ToJson(outcome);
    if (!options.files.empty()) {
      json["file"] = JsonFileName(options.files[index]);  // bytes that are not UTF-8 as \xNN, never replaced
      json["summary"] = outcome.summary;
    }
    out << Dump(json) << '\n';
  } else {
    if (index > 0) out << '\n';
    if (!options.files.empty()) {
      out << ShownFileName(options.files[index]) << '\n';  // no raw control characters to a terminal
      for (const std::string& line : outcome.summary) out << line << '\n';
    }
    PrintTexts(outcome, out);
  }
  if (!outcome.failure) return false;
  err << "framefit-cli: " << outcome.failure->message << '\n';
  return true;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::variant<Options, EarlyExit> parsed = ParseOptions(args);
  if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
    out << early->out;
    err << early->err;
    return early->status;
  }
  const Options& options = std::get<Options>(parsed);
  int status = 0;
  std::size_t index = 0;
  RunCalculations(options, err, [&](const Outcome& outcome) {
    if (PrintOutcome(options, index++, outcome, out, err)) status = 1;
  });
  return status;
}

}  // namespace framefit
