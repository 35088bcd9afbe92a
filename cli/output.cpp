#include "cli/output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/measure_text.h"
#include "analysis/plan_facts.h"
#include "analysis/shown_text.h"
#include "core/number_text.h"
#include "core/target_size.h"

namespace framefit {

namespace {

// The boxes the JSON shows, in the window's order.
constexpr TextName ShownTexts[] = {TextName::InfoMemo,           TextName::PlayTimeEdit,
                                    TextName::FrameRateEdit,      TextName::RecommendEdit,
                                    TextName::MinBitrateLabel,    TextName::MaxBitrateLabel,
                                    TextName::QualityFactorLabel, TextName::QualityVerdictLabel};

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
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

nlohmann::json SizesJson(const std::vector<SizeCandidate>& rows) {
  nlohmann::json json = nlohmann::json::array();
  for (const SizeCandidate& row : rows) {
    json.push_back({{"width", row.Size.Width},
                    {"height", row.Size.Height},
                    {"aspect_error_percent", row.AspectErrorPercent},
                    {"quality_factor", row.QualityFactor},
                    {"min_kbps", row.Bitrates.MinBitrate},
                    {"max_kbps", row.Bitrates.MaxBitrate},
                    {"good", row.Good},
                    {"recommended", row.Recommended}});
  }
  return json;
}

nlohmann::json CropJson(const Outcome::AppliedCrop& crop) {
  return {{"width", crop.Rect.Width}, {"height", crop.Rect.Height}, {"x", crop.Rect.X}, {"y", crop.Rect.Y},
          {"detected", crop.Detected}};
}

// PSNR is infinite for an exact copy, which JSON has no number for: null then.
nlohmann::json MeasureJson(const MeasureResult& measured) {
  nlohmann::json samples = nlohmann::json::array();
  for (const MeasureSample& sample : measured.Samples)
    samples.push_back({{"start_seconds", sample.Start}, {"duration_seconds", sample.Seconds}});
  nlohmann::json sizes = nlohmann::json::array();
  for (const MeasuredSize& size : measured.Sizes) {
    sizes.push_back({{"width", size.Size.Width},
                     {"height", size.Size.Height},
                     {"ssim", size.Ssim},
                     {"psnr", std::isfinite(size.Psnr) ? nlohmann::json(size.Psnr) : nlohmann::json(nullptr)},
                     {"achieved_kbps", size.Kbps},
                     {"reaches_bitrate", size.ReachesBitrate}});
  }
  return {{"codec", CodecName(measured.Codec)},
          // The bitrate box's whole kbit/s, which the request carries as bit/s.
          {"video_kbps", measured.BitsPerSecond / 1000},
          {"samples", samples},
          {"sizes", sizes},
          {"best", measured.Best ? nlohmann::json{{"width", measured.Best->Width}, {"height", measured.Best->Height}}
                                 : nlohmann::json(nullptr)},
          {"seconds_taken", measured.SecondsTaken}};
}

// A number the media library wrote as text: a plain decimal (IsPlainDecimal) as a whole number
// when it has no fraction and fits, else as a double; any other text, or none, as null.
// "720" -> 720, "5400000.000" -> 5400000, "1.067" -> 1.067, "" -> null, "2 / 1" -> null.
nlohmann::json LibraryNumber(const std::string& text) {
  if (!IsPlainDecimal(text)) return nullptr;
  const long double value = *ReadDecimalField(text);
  // Whole numbers up to 2^53 stay exact in a double too; beyond, the library's text is no count.
  constexpr long double MaxWhole = 9007199254740992.0L;
  if (value == std::floor(value) && value <= MaxWhole) return static_cast<std::int64_t>(value);
  return static_cast<double>(value);
}

// The library's milliseconds as seconds, whole when whole: "1522.000" -> 1.522, "2000" -> 2; null
// as LibraryNumber.
nlohmann::json SecondsFromMilliseconds(const std::string& text) {
  if (!IsPlainDecimal(text)) return nullptr;
  return LibraryNumber(FormatFixed(*ReadDecimalField(text) / 1000.0L, 3));
}

nlohmann::json LibraryText(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

// The analysed file's numbers, each null where the library gave none (or no number).
nlohmann::json MediaJson(const AnalysisResult& analysis) {
  const VideoStreamFacts& video = analysis.Video;
  const nlohmann::json numerator = LibraryNumber(video.FrameRateNumeratorText);
  const nlohmann::json denominator = LibraryNumber(video.FrameRateDenominatorText);
  const std::optional<Container> container = PlanFactsOf(analysis).FileContainer;
  nlohmann::json audio = nlohmann::json::array();
  for (const AudioStreamFacts& track : analysis.AudioStreams) {
    audio.push_back({{"format", LibraryText(track.FormatText)},
                     {"bits_per_second", LibraryNumber(track.BitRateText)},
                     {"channels", LibraryNumber(track.ChannelsText)},
                     {"sampling_rate", LibraryNumber(track.SamplingRateText)},
                     {"language", LibraryText(track.LanguageText)},
                     {"stream_bytes", LibraryNumber(track.StreamSizeText)}});
  }
  nlohmann::json subtitles = nlohmann::json::array();
  for (const SubtitleStreamFacts& track : analysis.SubtitleStreams) {
    subtitles.push_back({{"format", LibraryText(track.FormatText)},
                         {"bits_per_second", LibraryNumber(track.BitRateText)},
                         {"language", LibraryText(track.LanguageText)},
                         {"stream_bytes", LibraryNumber(track.StreamSizeText)}});
  }
  return {{"width", LibraryNumber(analysis.WidthText)},
          {"height", LibraryNumber(analysis.HeightText)},
          {"pixel_aspect_ratio", LibraryNumber(video.PixelAspectRatioText)},
          {"display_aspect_ratio", LibraryNumber(video.DisplayAspectRatioText)},
          {"frame_rate", LibraryNumber(analysis.FrameRateText)},
          {"frame_rate_ratio", numerator.is_number() && denominator.is_number()
                                   ? nlohmann::json{{"numerator", numerator}, {"denominator", denominator}}
                                   : nlohmann::json(nullptr)},
          {"duration_seconds", SecondsFromMilliseconds(analysis.DurationText)},
          {"container", container ? nlohmann::json(ContainerKey(*container)) : nlohmann::json(nullptr)},
          {"container_name", LibraryText(analysis.ContainerText)},
          {"video_codec", LibraryText(video.FormatText)},
          {"video_bits_per_second", LibraryNumber(video.BitRateText)},
          {"audio", audio},
          {"subtitles", subtitles}};
}

nlohmann::json ToJson(const Options& options, const Outcome& outcome) {
  nlohmann::json texts = nlohmann::json::object();
  for (TextName name : ShownTexts) texts[TextNameString(name)] = outcome.Texts.ReadText(name);
  const CalcReport& report = outcome.Report;
  nlohmann::json json;
  json["schema"] = JsonSchema;
  json["media"] = outcome.Analysis ? MediaJson(*outcome.Analysis) : nlohmann::json(nullptr);
  json["warnings"] = options.Warnings;
  json["notes"] = outcome.Notes;
  json["texts"] = texts;
  json["size"] = report.Size ? nlohmann::json{{"width", report.Size->Width}, {"height", report.Size->Height}}
                             : nlohmann::json(nullptr);
  json["min_kbps"] = OrNull(report.MinBitrate);
  json["max_kbps"] = OrNull(report.MaxBitrate);
  json["quality_factor"] = OrNull(report.QualityFactor);
  json["quality_good"] = OrNull(report.QualityGood);
  json["error"] = outcome.Failure ? nlohmann::json{{"kind", outcome.Failure->Kind}, {"message", outcome.Failure->Message}}
                                  : nlohmann::json(nullptr);
  if (options.TargetBytes)
    json["plan"] = outcome.Plan ? PlanJson(*outcome.Plan, outcome.PlanAudioTracks) : nlohmann::json(nullptr);
  if (options.Sizes) json["sizes"] = SizesJson(outcome.Sizes);
  if (options.Crops()) json["crop"] = outcome.Crop ? CropJson(*outcome.Crop) : nlohmann::json(nullptr);
  if (options.Measure) json["measure"] = outcome.Measured ? MeasureJson(*outcome.Measured) : nlohmann::json(nullptr);
  return json;
}

std::string Dump(const nlohmann::json& json) {
  // Texts are taken byte for byte, so they need not be valid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

// The table of sizes in right-aligned columns under a heading, the verdict and the marks last:
//   Width  Height  Aspect error  Quality  Min kbit/s  Max kbit/s
//     464     352       -1.14 %    0.245         816        2041  good  <- recommended
// With a measurement, its SSIM, PSNR and achieved kbit/s after the bitrates (blank on a row the
// search did not measure), a row that misses the bitrate marked so and the best row marked:
//   ... Max kbit/s    SSIM   PSNR  kbit/s
//   ...        614  0.8901  29.12   301.5  good  <- recommended
//   ...       1181  0.9191  31.40   299.0  bad   <- measured best
//   ...       1960  0.9310  32.02   340.2  bad   misses the bitrate
void PrintSizes(const std::vector<SizeCandidate>& rows, const std::optional<MeasureResult>& measured, std::ostream& out) {
  std::vector<std::string> heading = {"Width", "Height", "Aspect error", "Quality", "Min kbit/s", "Max kbit/s"};
  if (measured) heading.insert(heading.end(), {"SSIM", "PSNR", "kbit/s"});
  std::vector<std::vector<std::string>> cells;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SizeCandidate& row = rows[i];
    std::string error = FormatFixed(row.AspectErrorPercent, 2);
    if (error[0] != '-') error = "+" + error;
    cells.push_back({IntToText(row.Size.Width), IntToText(row.Size.Height), error + " %",
                     FormatFixed(row.QualityFactor, 3), IntToText(row.Bitrates.MinBitrate),
                     IntToText(row.Bitrates.MaxBitrate)});
    if (measured) {
      const MeasuredSize* size = MeasuredOf(measured->Sizes, row.Size);
      const std::vector<std::string> measured_cells =
          size != nullptr ? MeasuredCells(*size) : std::vector<std::string>(3);
      cells.back().insert(cells.back().end(), measured_cells.begin(), measured_cells.end());
    }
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
    std::vector<std::string> marks;
    if (rows[i].Recommended) marks.emplace_back("<- recommended");
    if (measured && measured->Best == rows[i].Size) marks.emplace_back("<- measured best");
    const MeasuredSize* size = measured ? MeasuredOf(measured->Sizes, rows[i].Size) : nullptr;
    if (size != nullptr && !size->ReachesBitrate) marks.emplace_back("misses the bitrate");
    for (std::size_t m = 0; m < marks.size(); ++m) out << (m == 0 && !rows[i].Good ? " " : "") << "  " << marks[m];
    out << '\n';
  }
}

// How the measurement was made, and its answer against the recommended size:
//   Measured with xvid at 300 kbit/s on 6 samples of 2.00 s (12.00 s in all) in 41.3 seconds
//   448:336 measures best: SSIM 0.9191, against 0.8901 for the recommended 256:192
void PrintMeasurement(const std::vector<SizeCandidate>& rows, const MeasureResult& measured, std::ostream& out) {
  double sampled = 0.0;
  for (const MeasureSample& sample : measured.Samples) sampled += sample.Seconds;
  const std::string kbps = FormatFixed(static_cast<long double>(measured.BitsPerSecond) / 1000.0L, 0);
  out << "Measured with " << CodecName(measured.Codec) << " at " << kbps << " kbit/s on " << measured.Samples.size()
      << (measured.Samples.size() == 1 ? " sample" : " samples") << " (" << FormatFixed(sampled, 2) << " s in all) in "
      << FormatFixed(measured.SecondsTaken, 1) << " seconds\n";
  out << MeasuredBestSentence(rows, measured) << '\n';
}

// "Crop: 320:180:0:30 of 320x240, found in the file" or "..., as given".
void PrintCrop(const Outcome::AppliedCrop& crop, std::ostream& out) {
  out << "Crop: " << crop.Rect.Width << ':' << crop.Rect.Height << ':' << crop.Rect.X << ':' << crop.Rect.Y << " of "
      << crop.Frame.Width << 'x' << crop.Frame.Height << (crop.Detected ? ", found in the file" : ", as given") << '\n';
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

}  // namespace

void PrintWarnings(const Options& options, std::ostream& err) {
  for (const std::string& warning : options.Warnings) err << "framefit-cli: " << warning << '\n';
}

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
      // The name and what the library read from the file, without raw control characters.
      out << ShownText(options.Files[index]) << '\n';
      for (const std::string& line : outcome.Summary) out << ShownText(line) << '\n';
    }
    if (outcome.Plan) PrintPlan(*outcome.Plan, outcome.PlanAudioTracks, out);
    if (outcome.Crop) PrintCrop(*outcome.Crop, out);
    PrintTexts(outcome, out);
    for (const std::string& note : outcome.Notes) out << note << '\n';
    if (!outcome.Sizes.empty() && (options.Sizes || outcome.Measured)) PrintSizes(outcome.Sizes, outcome.Measured, out);
    if (outcome.Measured) PrintMeasurement(outcome.Sizes, *outcome.Measured, out);
  }
  // Out as soon as it is whole: a reader of a pipe sees each file when it is done, and a signal
  // during the next file cannot take it with the buffer.
  out << std::flush;
  if (!outcome.Failure) return false;
  // The message may quote the file (its container, a worker's reason): escaped as the name is.
  err << "framefit-cli: " << ShownText(outcome.Failure->Message) << '\n';
  return true;
}

}  // namespace framefit
