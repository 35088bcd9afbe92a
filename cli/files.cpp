#include "cli/files.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "analysis/shown_text.h"
#include "cli/capabilities.h"
#include "core/number_text.h"

namespace framefit {

namespace {

// Each job is a worker process with the library loaded; past a few per processor they only contend.
constexpr int MaxJobs = 256;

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

class FilesCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_option("--timeout", options.TimeoutSeconds, TimeoutHelp)
        ->capture_default_str();  // DeadlineFromSeconds checks it and says the range in words
    app.add_option("--jobs", options.Jobs,
                   "Files analysed at once, and processors a measurement uses (default: the number of processors)")
        ->check(CLI::Range(1, MaxJobs));
    app.add_option("FILE", options.Files, "Video files to analyse");
  }
  void Check(const CLI::App& app, Options& options) const override {
    options.TimeoutGiven = app.count("--timeout") > 0;
    const auto timeout = DeadlineFromSeconds(options.TimeoutSeconds);
    if (!timeout) throw UsageError(TimeoutUsage);
    options.Timeout = *timeout;
  }
  void Run(Step /*step*/, Calculation& /*calculation*/) const override {}
  // The name and what the library read from the file, without raw control characters.
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    if (part != Part::Head || printing.Given.Files.empty()) return;
    out << ShownText(printing.Given.Files[printing.Index]) << '\n';
    for (const std::string& line : printing.Result.Summary) out << ShownText(line) << '\n';
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    const Outcome& outcome = printing.Result;
    json["media"] = outcome.Analysis ? MediaJson(*outcome.Analysis) : nlohmann::json(nullptr);
    if (printing.Given.Files.empty()) return;
    json["file"] = JsonFileName(printing.Given.Files[printing.Index]);  // bytes that are not UTF-8 as \xNN
    json["summary"] = outcome.Summary;
  }
};

}  // namespace

const Capability& FilesCapability() {
  static const FilesCli capability;
  return capability;
}

}  // namespace framefit
