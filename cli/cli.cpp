#include "cli/cli.h"


#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>
#include <optional>
#include <ostream>
#include <sstream>
#include <variant>

#include "analysis/analysis_result.h"
#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "analysis/plan_facts.h"
#include "analysis/summary_text.h"
#include "core/arithmetic_error.h"
#include "core/container_overhead.h"
#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/size_calc.h"
#include "core/size_math.h"
#include "core/size_plan.h"
#include "core/size_table.h"
#include "core/target_size.h"
#include "framefit_config.h"

namespace framefit {

namespace {

// The boxes the JSON shows, in the window's order.
constexpr TextName ShownTexts[] = {TextName::InfoMemo,           TextName::PlayTimeEdit,
                                    TextName::FrameRateEdit,      TextName::RecommendEdit,
                                    TextName::MinBitrateLabel,    TextName::MaxBitrateLabel,
                                    TextName::QualityFactorLabel, TextName::QualityVerdictLabel};

struct Options {
  std::optional<std::string> Width, Height, Aspect, FrameRate;
  std::optional<std::int64_t> Seconds;
  std::string Bitrate = "1000";
  std::optional<std::string> Size;
  std::string Playtime, Fps;
  bool Json = false;
  std::vector<std::string> Files;
  double DisplayRatio = 0.0;  // --aspect as a number, once parsed
  double TimeoutSeconds = std::chrono::duration<double>(DefaultAnalysisTimeout).count();
  std::chrono::milliseconds Timeout = DefaultAnalysisTimeout;  // --timeout, once checked
  int Jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  // The plan for a file size: the texts as given, then what they read as.
  std::optional<std::string> TargetSizeText;
  std::vector<std::string> AudioTexts;
  std::optional<std::string> ContainerText;
  std::optional<std::int64_t> TargetBytes;
  std::optional<std::vector<AudioTrack>> GivenAudio;  // from --audio; empty for --audio none
  std::optional<Container> GivenContainer;
  bool Sizes = false;  // --sizes: the table of candidate sizes

  bool DescribesStream() const { return Width || Height || Aspect || FrameRate || Seconds; }
};

struct OutcomeError {
  std::string Kind;
  std::string Message;
};

// One calculation's outcome: what the boxes show and what the numbers were.
struct Outcome {
  MemoryTexts Texts;
  CalcReport Report;
  std::optional<OutcomeError> Failure;
  std::vector<std::string> Summary;  // file mode only
  std::optional<SizePlan> Plan;      // with --target-size, once planned
  std::size_t PlanAudioTracks = 0;   // the audio tracks the plan counted
  std::vector<SizeCandidate> Sizes;  // with --sizes, once made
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
  texts.WriteText(TextName::BitrateEdit, options.Bitrate);
  texts.WriteText(TextName::PlayTimeEdit, options.Playtime);
  texts.WriteText(TextName::FrameRateEdit, options.Fps);
  if (options.Size) texts.WriteText(TextName::RecommendEdit, *options.Size);
}

// Recommends a size, or judges the one given with --size.
void Calculate(const Options& options, MediaState& state, Outcome& outcome) {
  try {
    if (options.Size)
      CheckNewSize(state, outcome.Texts, &outcome.Report);
    else
      CalcSize(state, outcome.Texts, &outcome.Report);
  } catch (const ArithmeticError& error) {
    outcome.Failure = OutcomeError{KindName(error.kind()), error.what()};
  }
}

// A file that does not say its container, or a stream described without --container.
constexpr char NoContainer[] = "There is no container to plan for: give --container avi, mkv or mp4.";

// How a person gives the audio bitrates when the file does not say them.
constexpr char HowToGiveAudio[] = "give the audio bitrates with --audio KBPS, one per track, or --audio none";

// The first of the values that is above 0 (a NaN is not); 0 when none is.
long double FirstAbove0(std::initializer_list<long double> values) {
  for (long double value : values) {
    if (value > 0) return value;
  }
  return 0;
}

// The plan for --target-size. Each input comes from the first place that has it: the options that
// replace the file's own (--audio, --container), the file (facts; nullopt in what-if mode), the
// stream the options describe, then --playtime and --fps as given (an analysis rewrites the
// play-time box with the file's own text, empty when it has none).
SizePlan PlanFor(const Options& options, const MediaState& state, const std::optional<FilePlanFacts>& facts,
                 std::size_t& audio_tracks) {
  SizePlanInputs inputs;
  inputs.TargetBytes = *options.TargetBytes;
  inputs.Seconds = FirstAbove0({facts && facts->Seconds ? *facts->Seconds : 0,
                                static_cast<long double>(state.PlayTimeSeconds), ParseDecimal(options.Playtime)});
  if (inputs.Seconds == 0)
    throw PlanError(std::string("There is no play time: give the video's play time in seconds with ") +
                    (facts ? "--playtime." : "--seconds."));
  inputs.FrameRate = FirstAbove0({ParseDecimal(state.FrameRateText), ParseDecimal(options.Fps)});
  if (inputs.FrameRate == 0)
    throw PlanError(std::string("There is no frame rate: give the video's frame rate with ") +
                    (facts ? "--fps." : "--frame-rate."));
  if (options.GivenAudio) {
    inputs.Audio = *options.GivenAudio;
  } else if (facts) {
    inputs.Audio = KnownAudioTracks(*facts, HowToGiveAudio);
  }
  if (options.GivenContainer) {
    inputs.FileContainer = *options.GivenContainer;
  } else if (facts && facts->FileContainer) {
    inputs.FileContainer = *facts->FileContainer;
  } else if (facts && !facts->ContainerText.empty()) {
    throw PlanError("The container of the file is \"" + facts->ContainerText +
                    "\", not AVI, Matroska or MP4: give --container avi, mkv or mp4.");
  } else {
    throw PlanError(NoContainer);
  }
  audio_tracks = inputs.Audio.size();
  return PlanForTargetSize(inputs);
}

// The table of candidate sizes for the recommendation just made: the same picture aspect, target
// bitrate, frame rate and play time that the recommendation and its quality check used.
void MakeTable(MediaState& state, Outcome& outcome, bool file_mode) {
  if (!outcome.Report.Size) {
    outcome.Failure = OutcomeError{"no table", "There is no table of sizes without a recommended size."};
    return;
  }
  if (!outcome.Report.QualityFactor) {  // the recommendation stops before the bitrates without a frame rate
    outcome.Failure = OutcomeError{"no table", file_mode ? "There is no table of sizes: the file gives no frame rate."
                                                    : "There is no table of sizes without a frame rate: give it "
                                                      "with --frame-rate."};
    return;
  }
  try {
    SizeTableInputs inputs;
    inputs.Aspect = PictureAspect(TextToInt(state.WidthText), TextToInt(state.HeightText), state.DisplayRatio,
                                  state.FrameRatio);
    inputs.BitsPerSecond = BitsPerSecondFromText(outcome.Texts.ReadText(TextName::BitrateEdit));
    inputs.SourceHeight = TextToInt(state.HeightText);
    inputs.FrameRateText = state.FrameRateText;
    inputs.PlayTimeSeconds = state.PlayTimeSeconds;
    outcome.Sizes = CandidateSizes(inputs);
  } catch (const ArithmeticError& error) {
    outcome.Failure = OutcomeError{KindName(error.kind()), error.what()};
  }
}

// The plan for a target size, whose bitrate goes into the bitrate box as a person would type it;
// then the recommendation (or the judged size) as always; then the table of sizes. A step that
// fails ends the outcome there.
void PlanAndCalculate(const Options& options, MediaState& state, Outcome& outcome,
                      const std::optional<FilePlanFacts>& facts) {
  if (options.TargetBytes) {
    try {
      outcome.Plan = PlanFor(options, state, facts, outcome.PlanAudioTracks);
    } catch (const PlanError& error) {
      outcome.Failure = OutcomeError{"no plan", error.what()};
      return;
    }
    outcome.Texts.WriteText(TextName::BitrateEdit, std::to_string(outcome.Plan->VideoBitrate));
  }
  Calculate(options, state, outcome);
  if (options.Sizes && !outcome.Failure) MakeTable(state, outcome, facts.has_value());
}

Outcome WhatIf(const Options& options) {
  Outcome outcome;
  FillBoxes(options, outcome.Texts);
  MediaState state;
  state.WidthText = options.Width.value_or("");
  state.HeightText = options.Height.value_or("");
  const std::int32_t height = TextToInt(state.HeightText);
  if (!state.WidthText.empty() && height != 0)
    state.FrameRatio = FrameRatioFromTexts(state.WidthText, state.HeightText);
  state.DisplayRatio = options.Aspect ? options.DisplayRatio : state.FrameRatio;
  state.FrameRateText = options.FrameRate.value_or("");
  state.PlayTimeSeconds = options.Seconds.value_or(0);
  PlanAndCalculate(options, state, outcome, std::nullopt);
  return outcome;
}

// What the window shows after analysing the file and calculating, from the worker's result.
Outcome CalculateForFile(const Options& options, const std::string& path, const AnalysisResult& analysis) {
  Outcome outcome;
  FillBoxes(options, outcome.Texts);
  outcome.Texts.WriteText(TextName::VideoFileEdit, path);
  MediaState state;
  ApplyAnalysis(analysis, state, outcome.Texts);
  // Read back from the box, not taken from the value: a library text holding a CR LF is two
  // lines there, and the output shows the lines the window shows.
  outcome.Summary = SplitSummary(outcome.Texts.ReadText(TextName::InfoMemo));
  switch (analysis.Stop) {
    case AnalysisStop::Complete:
      PlanAndCalculate(options, state, outcome, PlanFactsOf(analysis));
      return outcome;
    case AnalysisStop::NotReadable:
      outcome.Failure = OutcomeError{"no file", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::NameNotText:
    case AnalysisStop::CouldNotOpen:
    case AnalysisStop::NoVideo:
      outcome.Failure = OutcomeError{"no video", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::TimedOut:
    case AnalysisStop::Crashed:
    case AnalysisStop::OutOfMemory:
    case AnalysisStop::Filtered:
    case AnalysisStop::WorkerUnavailable:
    case AnalysisStop::Killed:
      break;
  }
  outcome.Failure = OutcomeError{"analysis failed", AnalysisMessage(path, analysis)};
  return outcome;
}

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json PlanJson(const SizePlan& plan, std::size_t audio_tracks) {
  return {{"target_bytes", plan.TargetBytes},
          {"video_bitrate", plan.VideoBitrate},
          {"audio_tracks", audio_tracks},
          {"audio_bytes", plan.AudioBytes},
          {"overhead_bytes", plan.OverheadBytes},
          {"predicted_bytes", plan.PredictedBytes},
          {"container", ContainerKey(plan.FileContainer)},
          {"seconds", static_cast<double>(plan.Seconds)}};
}

nlohmann::json SizesJson(const std::vector<SizeCandidate>& rows) {
  nlohmann::json json = nlohmann::json::array();
  for (const SizeCandidate& row : rows) {
    json.push_back({{"width", row.Size.Width},
                    {"height", row.Size.Height},
                    {"aspect_error_percent", row.AspectErrorPercent},
                    {"quality_factor", row.QualityFactor},
                    {"min_bitrate", row.Bitrates.MinBitrate},
                    {"max_bitrate", row.Bitrates.MaxBitrate},
                    {"good", row.Good},
                    {"recommended", row.Recommended}});
  }
  return json;
}

nlohmann::json ToJson(const Options& options, const Outcome& outcome) {
  nlohmann::json texts = nlohmann::json::object();
  for (TextName name : ShownTexts) texts[TextNameString(name)] = outcome.Texts.ReadText(name);
  const CalcReport& report = outcome.Report;
  nlohmann::json json;
  json["texts"] = texts;
  json["size"] = report.Size ? nlohmann::json{{"width", report.Size->Width}, {"height", report.Size->Height}}
                             : nlohmann::json(nullptr);
  json["min_bitrate"] = OrNull(report.MinBitrate);
  json["max_bitrate"] = OrNull(report.MaxBitrate);
  json["quality_factor"] = OrNull(report.QualityFactor);
  json["quality_good"] = OrNull(report.QualityGood);
  json["error"] = outcome.Failure ? nlohmann::json{{"kind", outcome.Failure->Kind}, {"message", outcome.Failure->Message}}
                                  : nlohmann::json(nullptr);
  if (options.TargetBytes)
    json["plan"] = outcome.Plan ? PlanJson(*outcome.Plan, outcome.PlanAudioTracks) : nlohmann::json(nullptr);
  if (options.Sizes) json["sizes"] = SizesJson(outcome.Sizes);
  return json;
}

std::string Dump(const nlohmann::json& json) {
  // Texts are taken byte for byte, so they need not be valid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The plan in lines, before the recommendation that follows from its bitrate:
//   Target size: 4,700,372,992 bytes (4,700.4 MB, 4,482.6 MiB)
//   Play time: 5400.000 seconds
//   Audio: 1 track, 129,600,000 bytes (129.6 MB, 123.6 MiB)
//   Container overhead: 6,049,289 bytes (AVI)
//   Video bitrate: 6,762 kbit/s
//   Predicted size: 4,699,999,289 bytes (4,700.0 MB, 4,482.3 MiB)
void PrintPlan(const SizePlan& plan, std::size_t audio_tracks, std::ostream& out) {
  out << "Target size: " << FormatByteSize(plan.TargetBytes) << '\n';
  out << "Play time: " << FormatFixed(plan.Seconds, 3) << " seconds\n";
  out << "Audio: ";
  if (audio_tracks == 0) {
    out << "none\n";
  } else {
    out << audio_tracks << (audio_tracks == 1 ? " track, " : " tracks, ") << FormatByteSize(plan.AudioBytes) << '\n';
  }
  out << "Container overhead: " << FormatByteCount(static_cast<long double>(plan.OverheadBytes)) << " bytes ("
      << ContainerName(plan.FileContainer) << ")\n";
  out << "Video bitrate: " << FormatByteCount(static_cast<long double>(plan.VideoBitrate)) << " kbit/s\n";
  out << "Predicted size: " << FormatByteSize(plan.PredictedBytes) << '\n';
}

// The table of sizes in right-aligned columns under a heading, the verdict and the mark last:
//   Width  Height  Aspect error  Quality  Min kbit/s  Max kbit/s
//     464     352       -1.14 %    0.245         816        2041  good  <- recommended
void PrintSizes(const std::vector<SizeCandidate>& rows, std::ostream& out) {
  const std::vector<std::string> heading = {"Width", "Height", "Aspect error", "Quality", "Min kbit/s", "Max kbit/s"};
  std::vector<std::vector<std::string>> cells;
  for (const SizeCandidate& row : rows) {
    std::string error = FormatFixed(row.AspectErrorPercent, 2);
    if (error[0] != '-') error.insert(0, "+");
    cells.push_back({IntToText(row.Size.Width), IntToText(row.Size.Height), error + " %",
                     FormatFixed(row.QualityFactor, 3), IntToText(row.Bitrates.MinBitrate),
                     IntToText(row.Bitrates.MaxBitrate)});
  }
  std::vector<std::size_t> widths;
  for (const std::string& title : heading) widths.push_back(title.size());
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  const auto print_line = [&](const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size(); ++i)
      out << (i == 0 ? "" : "  ") << std::string(widths[i] - line[i].size(), ' ') << line[i];
  };
  print_line(heading);
  out << '\n';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    print_line(cells[i]);
    out << (rows[i].Good ? "  good" : "  bad");
    if (rows[i].Recommended) out << (rows[i].Good ? "" : " ") << "  <- recommended";
    out << '\n';
  }
}

void PrintTexts(const Outcome& outcome, std::ostream& out) {
  const std::string size = outcome.Texts.ReadText(TextName::RecommendEdit);
  if (!size.empty()) out << "Recommend size: " << size << '\n';
  for (TextName name : {TextName::MinBitrateLabel, TextName::MaxBitrateLabel, TextName::QualityFactorLabel,
                        TextName::QualityVerdictLabel}) {
    const std::string text = outcome.Texts.ReadText(name);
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
// Judging a size, or planning for a target size alone, needs no frame; a table of sizes does.
void CheckStream(const Options& options) {
  if ((options.Size || options.TargetBytes) && !options.Width && !options.Height) {
    if (options.Sizes) throw UsageError("--sizes needs a frame: give --width and --height, or FILE");
    return;
  }
  for (const auto& [name, value] : {std::pair{"--width", options.Width}, std::pair{"--height", options.Height}}) {
    if (!value) throw UsageError(std::string(name) + " is missing: a stream needs --width and --height");
    if (TextToInt(*value) == 0)
      throw UsageError(std::string(name) + " \"" + *value + "\" does not read as a number of pixels");
  }
  if (options.Aspect && AspectFromText(*options.Aspect) == 0.0)
    throw UsageError("--aspect \"" + *options.Aspect +
                     "\" does not read as an aspect ratio: give it as 16:9, 4/3 or a decimal such as 1.33333");
}

// The --audio values: kbit/s as plain decimals ("128", "96.5"), one per track, or "none" alone.
std::vector<AudioTrack> AudioFromTexts(const std::vector<std::string>& texts) {
  if (texts.size() == 1 && texts[0] == "none") return {};
  std::vector<AudioTrack> tracks;
  for (const std::string& text : texts) {
    if (text == "none") throw UsageError("--audio none means no audio: give it alone, without audio bitrates");
    if (!IsPlainDecimal(text))
      throw UsageError("--audio \"" + text + "\" is not an audio bitrate: give it in kbit/s, such as 128 or 96.5, " +
                       "one per track, or --audio none");
    // An audio track given by its bitrate alone: its codec and sample rate are not known, which
    // the overhead model counts on the large side.
    tracks.push_back(AudioTrack{ParseDecimal(text), AudioCodec::Other, 0});
  }
  return tracks;
}

// The plan's options, read before any file: a size or container that is no such thing is wrong
// usage, as is a target size together with the bitrate it decides.
void CheckPlanOptions(Options& options, bool bitrate_given) {
  if (!options.TargetSizeText) {
    for (const auto& [name, given] : {std::pair{"--audio", !options.AudioTexts.empty()},
                                      std::pair{"--container", options.ContainerText.has_value()}}) {
      if (given) throw UsageError(std::string(name) + " is part of a plan for a file size: give it with --target-size");
    }
    return;
  }
  if (bitrate_given)
    throw UsageError("--target-size and --bitrate cannot be given together: the target size decides the bitrate");
  options.TargetBytes = ParseTargetSize(*options.TargetSizeText);
  if (options.ContainerText) options.GivenContainer = ParseContainer(*options.ContainerText);
  if (!options.AudioTexts.empty()) options.GivenAudio = AudioFromTexts(options.AudioTexts);
  if (options.Files.empty() && !options.GivenContainer) throw UsageError(NoContainer);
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
    "       framefit-cli --size W:H --playtime S --fps F [--bitrate KBPS] [--json]\n"
    "       framefit-cli --target-size SIZE [--audio KBPS]... [--container avi|mkv|mp4] [--sizes] [--json]\n"
    "                    FILE... or a stream\n";

// How a run ends before any calculation: --help, --version or wrong usage.
struct EarlyExit {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// The options, or how the run ends without calculating.
std::variant<Options, EarlyExit> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  CLI::App app{
      "Recommends a frame size for a target video bitrate and judges the quality of a bitrate for a size.\n"
      "Describe a stream with --width, --height, --aspect, --frame-rate and --seconds, or name video files.",
      "framefit-cli"};
  app.set_version_flag("--version", std::string("framefit-cli ") + FRAMEFIT_VERSION);
  app.add_option("--width", options.Width, "Frame width of the stream, as text");
  app.add_option("--height", options.Height, "Frame height of the stream, as text");
  app.add_option("--aspect", options.Aspect, "Display aspect ratio: 16:9, 4/3 or a decimal such as 1.33333");
  app.add_option("--frame-rate", options.FrameRate, "Frame rate of the stream, as text (25.000)");
  app.add_option("--seconds", options.Seconds, "Play time of the stream in seconds");
  app.add_option("--bitrate", options.Bitrate, "Target bitrate in kbit/s (the Target bitrate box)")
      ->capture_default_str();
  app.add_option("--size", options.Size, "Judge this size, width:height, instead of recommending one");
  app.add_option("--playtime", options.Playtime, "The PlayTime box: play time in seconds");
  app.add_option("--fps", options.Fps, "The FrameRate box: frame rate");
  app.add_flag("--json", options.Json, "One JSON object per line");
  app.add_option("--timeout", options.TimeoutSeconds,
                 "Seconds an analysis may take before it is stopped (the file may be damaged, or the disk slow)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  // Each job is a worker process with the library loaded; past a few per processor they only contend.
  app.add_option("--jobs", options.Jobs, "Files analysed at once (default: the number of processors)")
      ->check(CLI::Range(1, MaxJobs));
  app.add_option("--target-size", options.TargetSizeText,
                 "Plan the video bitrate for a file of this size, in place of --bitrate: bytes, a number with a "
                 "unit (700MB, 4.37GiB) or a disc (cd74, cd80, cd90, dvd5, dvd9, bd25, bd50)");
  app.add_option("--audio", options.AudioTexts,
                 "With --target-size: an audio track's bitrate in kbit/s, once per track, in place of the "
                 "file's; none for no audio")
      ->expected(1)
      ->allow_extra_args(false)  // one value each time, so that "--audio 128 FILE" leaves FILE a file
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--container", options.ContainerText,
                 "With --target-size: the container, avi, mkv or mp4, in place of the file's");
  app.add_flag("--sizes", options.Sizes, "Also list the candidate sizes around the recommended one");
  app.add_option("FILE", options.Files, "Video files to analyse");

  const std::vector<std::string> split = SplitEmptyValues(args);
  std::vector<std::string> reversed(split.rbegin(), split.rend());  // CLI11 takes them last first
  const auto usage = [](const std::string& message) {
    return EarlyExit{2, "", "framefit-cli: " + message + "\nRun framefit-cli --help for the options.\n"};
  };
  try {
    app.parse(reversed);
    if (options.DescribesStream() && !options.Files.empty())
      throw UsageError("--width, --height, --aspect, --frame-rate and --seconds describe a stream; they cannot be "
                       "given with FILE");
    if (options.Files.empty() && !options.DescribesStream() && !options.Size && !options.TargetSizeText)
      return EarlyExit{2, "", std::string(UsageText) + "Run framefit-cli --help for the options.\n"};
    CheckPlanOptions(options, app.count("--bitrate") > 0);
    if (options.Sizes && options.Size)
      throw UsageError("--sizes lists the sizes around a recommended one; it cannot be given with --size");
    if (options.Files.empty()) CheckStream(options);
    if (options.Aspect) options.DisplayRatio = AspectFromText(*options.Aspect);
    const auto timeout = DeadlineFromSeconds(options.TimeoutSeconds);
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
  } catch (const PlanError& error) {  // a --target-size or --container text that is none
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
  if (options.Files.empty()) {
    deliver(WhatIf(options));
    return;
  }
  const int jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(options.Jobs), options.Files.size()));
  AnalysisWorkers workers({DefaultWorkerProgram(), options.Timeout}, jobs);
  ProgressLine progress(err, options.Files.size(),
                        !options.Json && options.Files.size() >= ProgressFromFiles && isatty(STDERR_FILENO) == 1);
  std::vector<std::optional<Outcome>> finished(options.Files.size());
  std::size_t next = 0;
  workers.AnalyzeAll(options.Files, [&](std::size_t index, const AnalysisResult& analysis) {
    finished[index] = CalculateForFile(options, options.Files[index], analysis);
    progress.Count(finished[index]->Failure.has_value());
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
  if (options.Json) {
    nlohmann::json json = ToJson(options, outcome);
    if (!options.Files.empty()) {
      json["file"] = JsonFileName(options.Files[index]);  // bytes that are not UTF-8 as \xNN, never replaced
      json["summary"] = outcome.Summary;
    }
    out << Dump(json) << '\n';
  } else {
    if (index > 0) out << '\n';
    if (!options.Files.empty()) {
      out << ShownFileName(options.Files[index]) << '\n';  // no raw control characters to a terminal
      for (const std::string& line : outcome.Summary) out << line << '\n';
    }
    if (outcome.Plan) PrintPlan(*outcome.Plan, outcome.PlanAudioTracks, out);
    PrintTexts(outcome, out);
    if (!outcome.Sizes.empty()) PrintSizes(outcome.Sizes, out);
  }
  if (!outcome.Failure) return false;
  err << "framefit-cli: " << outcome.Failure->Message << '\n';
  return true;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::variant<Options, EarlyExit> parsed = ParseOptions(args);
  if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
    out << early->Out;
    err << early->Err;
    return early->Status;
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
