#include "cli/measure.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "measure_client/measure_text.h"
#include "analysis/shown_text.h"
#include "cli/capabilities.h"
#include "core/number_text.h"
#include "core/size_calc.h"
#include "core/size_math.h"

namespace framefit {

namespace {

// Every row of the table measured at the bitrate in the box, on the cropped picture when cropped.
void MeasureTable(const Options& options, const std::string& path, const MediaState& state, Outcome& outcome,
                  Measuring& measuring) {
  if (outcome.Sizes.empty()) MakeTable(state, outcome, true);
  if (outcome.Failure) return;
  MeasureRequest request;
  request.Path = path;
  request.Codec = options.Codec;
  request.BitsPerSecond = std::int64_t{BitsPerSecondFromText(outcome.Texts.ReadText(TextName::BitrateEdit))};
  if (request.BitsPerSecond <= 0) {
    outcome.Failure = OutcomeError{"measure failed", ShownText(path) + ": there is no bitrate to measure at"};
    return;
  }
  if (outcome.Crop) request.Crop = outcome.Crop->Rect;
  // The picture's own size is weighed too (state is the cropped picture's when cropped).
  if (const std::optional<SizeTableInputs> inputs = SizeTableInputsFor(state, outcome.Texts))
    AddSourceSize(outcome.Sizes, {TextToInt(state.WidthText), TextToInt(state.HeightText)}, *inputs);
  SetRowsToMeasure(outcome.Sizes, request);
  request.Jobs = static_cast<std::uint32_t>(options.Jobs);
  request.Preset = options.Preset;
  MeasureResult result = measuring.Worker.Measure(
      request, [&](const MeasureProgress& progress) { if (measuring.Progress) measuring.Progress(path, progress); });
  if (result.Stop != MeasureStop::Complete) {
    outcome.Failure = OutcomeError{"measure failed", ShownText(path) + ": it could not be measured: " + result.Reason};
    return;
  }
  outcome.Measured = std::move(result);
}

// The largest row measured and why, when rows above the source picture were left out; else null.
nlohmann::json LargestMeasuredJson(const std::vector<SizeCandidate>& rows, const MeasureResult& measured) {
  const std::optional<LargestMeasured> largest = LargestMeasuredRow(rows, measured);
  if (!largest) return nullptr;
  return {{"width", largest->Size.Width}, {"height", largest->Size.Height}, {"reason", largest->Reason}};
}

nlohmann::json PresetJson(const std::string& preset) {
  return preset.empty() ? nlohmann::json(nullptr) : nlohmann::json(preset);
}

// PSNR is infinite for an exact copy, which JSON has no number for: null then.
nlohmann::json MeasureJson(const std::vector<SizeCandidate>& rows, const MeasureResult& measured,
                           const std::string& preset) {
  nlohmann::json samples = nlohmann::json::array();
  for (const MeasureSample& sample : measured.Samples)
    samples.push_back({{"start_seconds", sample.Start}, {"duration_seconds", sample.Seconds}});
  nlohmann::json sizes = nlohmann::json::array();
  for (const MeasuredSize& size : measured.Sizes) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const SizeCandidate& candidate) {
      return candidate.Size == size.Size;
    });
    sizes.push_back({{"width", size.Size.Width},
                     {"height", size.Size.Height},
                     {"ssim", size.Ssim},
                     {"psnr", std::isfinite(size.Psnr) ? nlohmann::json(size.Psnr) : nlohmann::json(nullptr)},
                     {"achieved_kbps", size.Kbps},
                     {"reaches_bitrate", size.ReachesBitrate},
                     {"asked_bits_per_second", size.AskedBitsPerSecond},
                     {"source_size", row != rows.end() && row->SourceSize}});
  }
  return {{"codec", CodecName(measured.Codec)},
          {"preset", PresetJson(preset)},
          // The bitrate box's whole kbit/s, which the request carries as bit/s.
          {"video_kbps", measured.BitsPerSecond / 1000},
          {"samples", samples},
          {"sizes", sizes},
          {"best", measured.Best ? nlohmann::json{{"width", measured.Best->Width}, {"height", measured.Best->Height}}
                                 : nlohmann::json(nullptr)},
          {"largest_measured", LargestMeasuredJson(rows, measured)},
          {"warnings", measured.Warnings},
          {"seconds_taken", measured.SecondsTaken}};
}

// How the measurement was made (with the preset when one was given: "Measured with x264 (preset
// veryfast) at ..."), and its answer against the recommended size:
//   Measured with xvid at 300 kbit/s on 6 samples of 2.00 s (12.00 s in all) in 41.3 seconds
//   448:336 measures best: SSIM 0.9191, against 0.8901 for the recommended 256:192
// and, when rows above the source picture were left out, a line more:
//   Largest row measured: 320:240 (rows above the source picture, 320x240, are not measured: ...)
// and a line for each warning: "Warning: the samples hold 0.90 s of frames where ...".
void PrintMeasurement(const std::vector<SizeCandidate>& rows, const MeasureResult& measured, const std::string& preset,
                      std::ostream& out) {
  double sampled = 0.0;
  for (const MeasureSample& sample : measured.Samples) sampled += sample.Seconds;
  const std::string kbps = FormatFixed(static_cast<long double>(measured.BitsPerSecond) / 1000.0L, 0);
  out << "Measured with " << CodecName(measured.Codec) << (preset.empty() ? "" : " (preset " + preset + ")") << " at " << kbps << " kbit/s on " << measured.Samples.size()
      << (measured.Samples.size() == 1 ? " sample" : " samples") << " (" << FormatFixed(sampled, 2) << " s in all) in "
      << FormatFixed(measured.SecondsTaken, 1) << " seconds\n";
  out << MeasuredBestSentence(rows, measured) << '\n';
  if (const std::optional<LargestMeasured> largest = LargestMeasuredRow(rows, measured))
    out << "Largest row measured: " << largest->Size.Width << ':' << largest->Size.Height << " (" << largest->Reason
        << ")\n";
  for (const std::string& warning : measured.Warnings) out << "Warning: " << warning << '\n';
}

// A preset the encoder has: "--preset \"fastest\" is not one of x264's presets: give ultrafast,
// superfast, ..., placebo".
void CheckPreset(const Options& options) {
  if (!(options.Measure || options.MakeOut))
    throw UsageError("--preset is the encoder's preset for --measure and --make: give it with one of them");
  if (!options.Preset.empty() && IsPresetOf(options.Codec, options.Preset)) return;
  std::string names;
  for (const std::string_view name : PresetNames(options.Codec)) names += (names.empty() ? "" : ", ") + std::string(name);
  throw UsageError("--preset \"" + options.Preset + "\" is not one of " + std::string(CodecName(options.Codec)) +
                   "'s presets: give " + names);
}

class MeasureCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_flag("--measure", options.Measure,
                 "Measure the candidate sizes a search picks (every third from the recommended one, both ends, then "
                 "the best one's neighbours) by encoding samples of the file at the bitrate (SSIM, PSNR, kbit/s)");
    app.add_option("--codec", options.CodecText,
                   "With --measure or --make: the encoder, xvid (default; x264 with --make), x264, x265 or av1");
    app.add_option("--preset", options.Preset,
                   "With --measure or --make: the encoder's preset, as its library names them: x264 and x265 "
                   "ultrafast .. placebo, av1 (libsvtav1) 13 (fastest) .. 0, xvid its motion search quality 0 .. 6; "
                   "the library's default when not given");
  }
  std::string UsageLines() const override {
    return "       framefit-cli --measure [--codec xvid|x264|x265|av1] [--preset NAME] [--crop auto|none|W:H:X:Y]\n"
           "                    [--bitrate KBPS | --target-size SIZE] [--json] FILE...\n";
  }
  void Check(const CLI::App& app, Options& options) const override {
    if (options.CodecText) {
      if (app.count("--codec") == 0 || !(options.Measure || options.MakeOut))
        throw UsageError("--codec is the encoder of --measure and --make: give it with one of them");
      const auto codec = CodecFromName(*options.CodecText);
      if (!codec)
        throw UsageError("--codec \"" + *options.CodecText + "\" is not one framefit-cli measures with: give xvid, "
                         "x264, x265 or av1");
      options.Codec = *codec;
    } else if (options.MakeOut) {
      options.Codec = MeasureCodec::X264;  // the making's, which the measurement then shares so that its best holds
    }
    if (app.count("--preset") > 0) CheckPreset(options);
    if (!options.Measure) return;
    if (options.Files.empty()) throw UsageError("--measure encodes samples of FILE: give a file");
    if (options.Size)
      throw UsageError("--measure measures the sizes around a recommended one; it cannot be given with --size");
  }
  bool NeedsMeasureWorker(const Options& options) const override { return options.Measure; }
  void Run(Step step, Calculation& calculation) const override {
    if (step == Step::Measurement && calculation.Given.Measure)
      MeasureTable(calculation.Given, calculation.Path, calculation.State, calculation.Result, *calculation.Measure);
  }
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    const Outcome& outcome = printing.Result;
    if (part == Part::Tail && outcome.Measured) PrintMeasurement(outcome.Sizes, *outcome.Measured, printing.Given.Preset, out);
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    const Outcome& outcome = printing.Result;
    if (printing.Given.Measure)
      json["measure"] = outcome.Measured ? MeasureJson(outcome.Sizes, *outcome.Measured, printing.Given.Preset) : nlohmann::json(nullptr);
  }
};

}  // namespace

const Capability& MeasureCapability() {
  static const MeasureCli capability;
  return capability;
}

}  // namespace framefit
