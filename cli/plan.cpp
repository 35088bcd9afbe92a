#include "cli/plan.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <ostream>
#include <string_view>
#include <utility>

#include "analysis/analysis_workers.h"
#include "cli/capabilities.h"
#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/target_size.h"

namespace framefit {

namespace {

// One --audio value: kbit/s as a plain decimal ("128", "96.5") or a size with its unit ("84.3MB",
// "86400000B"), then optionally ":" and the codec ("128:mp3", "84.3MB:ac3").
AudioTrack AudioFromText(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::string value = text.substr(0, colon);
  AudioTrack track;
  // Without a codec, the overhead model counts the track's packets on the large side.
  if (colon != std::string::npos) track.Codec = ParseAudioCodec(std::string_view(text).substr(colon + 1));
  if (IsPlainDecimal(value)) {
    track.Kbps = static_cast<double>(ParseDecimal(value));
  } else if (!value.empty() && (value.back() == 'B' || value.back() == 'b') &&
             ((value[0] >= '0' && value[0] <= '9') || value[0] == '.')) {
    // Only a unit of bytes makes a size: "128k" is a bitrate written wrongly, not 128 kilobytes.
    track.StreamBytes = ParseSize(value, "audio size");
  } else {
    throw UsageError("--audio \"" + text + "\" is not an audio bitrate: give it in kbit/s, such as 128 or 96.5, " +
                     "one per track, or --audio none");
  }
  return track;
}

// The --audio values, one per track, or "none" alone.
std::vector<AudioTrack> AudioFromTexts(const std::vector<std::string>& texts) {
  if (texts.size() == 1 && texts[0] == "none") return {};
  std::vector<AudioTrack> tracks;
  for (const std::string& text : texts) {
    if (text == "none") throw UsageError("--audio none means no audio: give it alone, without audio bitrates");
    tracks.push_back(AudioFromText(text));
  }
  return tracks;
}

// --audio none and an audio file contradict each other.
void CheckAudioFilesWithAudio(const Options& options) {
  if (!options.AudioFiles.empty() && options.GivenAudio && options.GivenAudio->empty())
    throw UsageError("--audio none means no audio: it cannot be given with --audio-file");
}

// The plan's options, read before any file: a size or container that is no such thing is wrong
// usage, as is a target size together with the bitrate it decides.
void CheckPlanOptions(Options& options, bool bitrate_given) {
  if (!options.TargetSizeText) {
    // A making at --bitrate takes its audio, its container and its parts without a plan.
    const bool making = options.MakeOut.has_value();
    for (const auto& [name, given] : {std::pair{"--audio", !options.AudioTexts.empty() && !making},
                                      std::pair{"--container", options.ContainerText.has_value() && !making},
                                      std::pair{"--parts", options.Parts.has_value() && !making},
                                      std::pair{"--margin", options.MarginText.has_value()},
                                      std::pair{"--reserve", options.ReserveText.has_value()},
                                      std::pair{"--audio-file", !options.AudioFiles.empty() && !making}}) {
      if (given) throw UsageError(std::string(name) + " is part of a plan for a file size: give it with --target-size");
    }
    if (making && options.ContainerText) options.GivenContainer = ParseContainer(*options.ContainerText);
    if (making && !options.AudioTexts.empty()) options.GivenAudio = AudioFromTexts(options.AudioTexts);
    CheckAudioFilesWithAudio(options);
    return;
  }
  if (bitrate_given)
    throw UsageError("--target-size and --bitrate cannot be given together: the target size decides the bitrate");
  const PartsTarget target = ParsePartsTarget(*options.TargetSizeText);
  options.TargetBytes = target.PartBytes;
  if (*options.TargetBytes == 0)
    throw UsageError("--target-size \"" + *options.TargetSizeText + "\" is 0 bytes: give a size above 0, such as 700MB or dvd5");
  if (target.CountWritten) {
    if (options.Parts && *options.Parts != target.Parts)
      throw UsageError("--parts " + std::to_string(*options.Parts) + " and the " + std::to_string(target.Parts) +
                       " parts of --target-size \"" + *options.TargetSizeText + "\" differ: give the count once");
    options.Parts = target.Parts;
  }
  if (options.MarginText) {
    const long double margin = IsPlainDecimal(*options.MarginText) ? ParseDecimal(*options.MarginText) : -1;
    if (!(margin >= 0 && margin <= MaxMarginPercent))
      throw UsageError("--margin \"" + *options.MarginText +
                       "\" is not a margin: give it in percent of the target, from 0 to 50, such as 0.5");
    options.MarginPercent = margin;
  }
  if (options.ReserveText) options.ReserveBytes = ParseSize(*options.ReserveText, "reserve");
  if (options.ContainerText) options.GivenContainer = ParseContainer(*options.ContainerText);
  if (!options.AudioTexts.empty()) options.GivenAudio = AudioFromTexts(options.AudioTexts);
  CheckAudioFilesWithAudio(options);
  if (options.Files.empty() && !options.GivenContainer) throw UsageError(NoContainer);
}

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
// stream the options describe, then --playtime and --fps as given. Every fact that no place has is
// named in one PlanError, one sentence each, so that one more run with them all given makes the plan.
SizePlan PlanFor(const Options& options, const MediaState& state, const std::optional<FilePlanFacts>& facts,
                 std::size_t& audio_tracks) {
  if (options.AudioFilesFailure) throw PlanError(*options.AudioFilesFailure);
  SizePlanInputs inputs;
  inputs.TargetBytes = *options.TargetBytes;
  inputs.Parts = options.Parts.value_or(1);
  inputs.MarginPercent = options.MarginPercent;
  // The file's subtitles stay with the film: their bytes are the reserve unless --reserve says otherwise.
  inputs.ReserveBytes = options.ReserveBytes.value_or(facts && facts->SubtitleBytes ? *facts->SubtitleBytes : 0);
  std::string missing;
  const auto add_missing = [&missing](const std::string& sentence) {
    missing += (missing.empty() ? "" : " ") + sentence;
  };
  inputs.Seconds = FirstAbove0({facts && facts->Seconds ? *facts->Seconds : options.Seconds.value_or(0),
                                static_cast<long double>(state.PlayTimeSeconds), ParseDecimal(options.Playtime.value_or(""))});
  if (inputs.Seconds == 0)
    add_missing(std::string("There is no play time: give the video's play time in seconds with ") +
                (facts ? "--playtime." : "--seconds."));
  inputs.FrameRate = FirstAbove0({ParseDecimal(state.FrameRateText), ParseDecimal(options.Fps.value_or(""))});
  if (inputs.FrameRate == 0)
    add_missing(std::string("There is no frame rate: give the video's frame rate with ") +
                (facts ? "--fps." : "--frame-rate."));
  if (options.GivenAudio) {
    inputs.Audio = *options.GivenAudio;
  } else if (facts) {
    try {
      inputs.Audio = KnownAudioTracks(*facts, HowToGiveAudio);
    } catch (const PlanError& error) {
      add_missing(error.what());
    }
  }
  if (options.GivenContainer) {
    inputs.FileContainer = *options.GivenContainer;
  } else if (facts && facts->FileContainer) {
    inputs.FileContainer = *facts->FileContainer;
  } else if (facts && !facts->ContainerText.empty()) {
    add_missing("The container of the file is \"" + facts->ContainerText +
                "\", not AVI, Matroska or MP4: give --container avi, mkv or mp4.");
  } else {
    add_missing(NoContainer);
  }
  if (!missing.empty()) throw PlanError(missing);
  audio_tracks = inputs.Audio.size();
  SizePlan plan = PlanForTargetSize(inputs);
  CheckBitrateFitsBox(plan);  // its bitrate goes into the box
  return plan;
}

// The tracks of every --audio-file after those of --audio, each file read by a worker first; or
// the sentence that says why they could not be read.
void AddAudioFiles(Options& options) {
  if (options.AudioFiles.empty()) return;
  std::vector<AnalysisResult> results(options.AudioFiles.size());
  AnalysisWorkers workers({DefaultWorkerProgram(), options.Timeout}, 1);
  workers.AnalyzeAll(options.AudioFiles,
                     [&](std::size_t index, const AnalysisResult& result) { results[index] = result; });
  std::vector<AudioTrack> tracks = options.GivenAudio.value_or(std::vector<AudioTrack>{});
  try {
    for (std::size_t i = 0; i < results.size(); ++i) {
      for (const AudioTrack& track :
           AudioFileTracks(results[i], options.AudioFiles[i], "give the track as --audio KBPS instead"))
        tracks.push_back(track);
    }
    options.GivenAudio = tracks;
  } catch (const PlanError& error) {
    options.AudioFilesFailure = error.what();
  }
}

nlohmann::json PlanJson(const SizePlan& plan, std::size_t audio_tracks) {
  return {{"target_bytes", plan.TargetBytes},
          {"video_kbps", plan.VideoBitrate},
          {"video_bits_per_second", plan.VideoBitsPerSecond},
          {"parts", plan.Parts},
          {"part_bytes", plan.PartBytes},
          {"margin_percent", static_cast<double>(plan.MarginPercent)},
          {"margin_bytes", plan.MarginBytes},
          {"reserve_bytes", plan.ReserveBytes},
          {"audio_tracks", audio_tracks},
          {"audio_bytes", plan.AudioBytes},
          {"overhead_bytes", plan.OverheadBytes},
          {"predicted_bytes", plan.PredictedBytes},
          {"container", ContainerKey(plan.FileContainer)},
          {"duration_seconds", static_cast<double>(plan.Seconds)}};
}

// The plan in lines, before the recommendation that follows from its bitrate:
//   Target size: 4,700,372,992 bytes (4,700.4 MB, 4,482.6 MiB)
//   Parts: 2 of 737,280,000 bytes (737.3 MB, 703.1 MiB) each      (only for more than one part)
//   Margin: 0.5 % (23,501,865 bytes)                              (only for a margin above 0)
//   Reserve: 61,234 bytes (0.1 MB, 0.1 MiB)                       (only for a reserve above 0)
//   Play time: 5400.000 seconds
//   Audio: 1 track, 129,600,000 bytes (129.6 MB, 123.6 MiB)
//   Container overhead: 6,049,289 bytes (AVI)
//   Video bitrate: 6,762 kbit/s
//   Video bitrate in bit/s: 6762553
//   Predicted size: 4,699,999,289 bytes (4,700.0 MB, 4,482.3 MiB)
void PrintPlan(const SizePlan& plan, std::size_t audio_tracks, std::ostream& out) {
  out << "Target size: " << FormatByteSize(plan.TargetBytes) << '\n';
  if (plan.Parts > 1) out << "Parts: " << plan.Parts << " of " << FormatByteSize(plan.PartBytes) << " each\n";
  if (plan.MarginPercent > 0) {
    out << "Margin: " << DecimalPercent(plan.MarginPercent) << " % ("
        << FormatByteCount(static_cast<long double>(plan.MarginBytes)) << " bytes)\n";
  }
  if (plan.ReserveBytes > 0) out << "Reserve: " << FormatByteSize(plan.ReserveBytes) << '\n';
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
  // Ungrouped, as encoders take it (ffmpeg's -b:v).
  out << "Video bitrate in bit/s: " << plan.VideoBitsPerSecond << '\n';
  out << "Predicted size: " << FormatByteSize(plan.PredictedBytes) << '\n';
}

class PlanCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_option("--target-size", options.TargetSizeText,
                   "Plan the video bitrate for a file of this size, in place of --bitrate: bytes, a number with a "
                   "unit (700MB, 4.37GiB), a disc (cd74, cd80, cd90, dvd5, dvd9, bd25, bd50) or an upload limit "
                   "in decimal megabytes (10MB, 25MB, 50MB, 64MB, 100MB)");
    app.add_option("--audio", options.AudioTexts,
                   "With --target-size: an audio track's bitrate in kbit/s or its size (84.3MB), once per track, "
                   "in place of the file's, optionally with its codec (128:mp3, 448:ac3: mp3, mp2, ac3, eac3, aac, "
                   "dts, opus); none for no audio. With --make, KBPS:CODEC encodes every track again so")
        ->expected(1)
        ->allow_extra_args(false)  // one value each time, so that "--audio 128 FILE" leaves FILE a file
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--container", options.ContainerText,
                   "With --target-size or --make: the container, avi, mkv or mp4, in place of the file's");
    app.add_option("--audio-file", options.AudioFiles,
                   "With --target-size: an audio file whose streams are tracks of the plan, by their sizes, in place "
                   "of the file's (after any --audio)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--parts", options.Parts,
                   "With --target-size or --make: the film in this many files (of the target size each; or write 2xcd80)")
        ->check(CLI::Range(1, MaxParts));
    app.add_option("--margin", options.MarginText,
                   "With --target-size: percent of the target kept free for the encoder's misses (default " +
                       DecimalPercent(DefaultMarginPercent) + ")");
    app.add_option("--reserve", options.ReserveText,
                   "With --target-size: bytes kept for subtitles, chapters or attachments (700kB); default the "
                   "analysed file's subtitle streams");
  }
  std::string UsageLines() const override {
    return "       framefit-cli --target-size SIZE [--audio KBPS[:CODEC]]... [--audio-file PATH]...\n"
           "                    [--container avi|mkv|mp4] [--parts N] [--margin PERCENT] [--reserve SIZE] [--sizes]\n"
           "                    [--json] FILE... or a stream\n";
  }
  void Check(const CLI::App& app, Options& options) const override {
    CheckPlanOptions(options, app.count("--bitrate") > 0);
  }
  void Prepare(Options& options) const override { AddAudioFiles(options); }
  // The plan for a target size, whose bitrate goes into the bitrate box as a person would type it.
  void Run(Step step, Calculation& calculation) const override {
    const Options& options = calculation.Given;
    if (step != Step::Bitrate || !options.TargetBytes) return;
    Outcome& outcome = calculation.Result;
    try {
      outcome.Plan = PlanFor(options, calculation.State, calculation.Facts, outcome.PlanAudioTracks);
    } catch (const PlanError& error) {
      outcome.Failure = OutcomeError{"no plan", error.what()};
      return;
    }
    outcome.Texts.WriteText(TextName::BitrateEdit, std::to_string(outcome.Plan->VideoBitrate));
  }
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    if (part == Part::Head && printing.Result.Plan) PrintPlan(*printing.Result.Plan, printing.Result.PlanAudioTracks, out);
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    if (!printing.Given.TargetBytes) return;
    const Outcome& outcome = printing.Result;
    json["plan"] = outcome.Plan ? PlanJson(*outcome.Plan, outcome.PlanAudioTracks) : nlohmann::json(nullptr);
  }
};

}  // namespace

const Capability& PlanCapability() {
  static const PlanCli capability;
  return capability;
}

}  // namespace framefit
