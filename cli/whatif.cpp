#include "cli/whatif.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <string_view>
#include <utility>

#include "cli/capabilities.h"
#include "core/number_text.h"
#include "core/size_math.h"

namespace framefit {

namespace {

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

// What a stream description must hold before a size can be recommended: a width and a height that
// read as whole numbers above 0, and an aspect, when given, that reads as a number other than 0.
// Judging a size, or planning for a target size alone, needs no frame; a table of sizes does.
void CheckStream(const Options& options) {
  if ((options.Size || options.TargetBytes) && !options.Width && !options.Height) {
    if (options.Sizes) throw UsageError("--sizes needs a frame: give --width and --height, or FILE");
    return;
  }
  for (const auto& [name, value] : {std::pair{"--width", options.Width}, std::pair{"--height", options.Height}}) {
    if (!value) throw UsageError(std::string(name) + " is missing: a stream needs --width and --height");
    if (TextToInt(*value) <= 0)
      throw UsageError(std::string(name) + " \"" + *value + "\" does not read as a number of pixels");
  }
  if (options.Aspect && AspectFromText(*options.Aspect) == 0.0)
    throw UsageError("--aspect \"" + *options.Aspect +
                     "\" does not read as an aspect ratio: give it as 16:9, 4/3 or a decimal such as 1.33333");
}

// --frame-rate as a ratio becomes its decimal; --seconds must read as a play time.
void ReadStreamValues(StreamOptions& stream) {
  if (stream.FrameRate) {
    if (const std::optional<long double> ratio = ReadRatio(*stream.FrameRate))
      stream.FrameRate = FormatFixed(*ratio, 3);
  }
  if (!stream.SecondsText) return;
  stream.Seconds = ReadPlayTime(*stream.SecondsText);
  // Far beyond any video, and within what a whole number of seconds can hold.
  constexpr long double MaxSeconds = 1e15L;
  if (!stream.Seconds || !(*stream.Seconds <= MaxSeconds))
    throw UsageError("--seconds \"" + *stream.SecondsText +
                     "\" is not a play time: give it in seconds, such as 5400 or 79.5, or as h:mm:ss, such as 1:30:00");
}

class WhatIfCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_option("--width", options.Width, "Frame width of the stream, as text");
    app.add_option("--height", options.Height, "Frame height of the stream, as text");
    app.add_option("--aspect", options.Aspect, "Display aspect ratio: 16:9, 4/3 or a decimal such as 1.33333");
    app.add_option("--frame-rate", options.FrameRate,
                   "Frame rate of the stream: a decimal (25.000) or a ratio (24000/1001)");
    app.add_option("--seconds", options.SecondsText, "Play time of the stream: seconds (79.5) or h:mm:ss (1:30:00)");
  }
  std::string UsageLines() const override {
    return "       framefit-cli --width W --height H [--aspect A] [--frame-rate F] [--seconds S] [--bitrate KBPS]\n"
           "                    [--json]\n"
           "       framefit-cli --size W:H --playtime S --fps F [--bitrate KBPS] [--json]\n";
  }
  void Check(const CLI::App& /*app*/, Options& options) const override {
    ReadStreamValues(options);
    if (options.Files.empty()) CheckStream(options);
    if (options.Aspect) options.DisplayRatio = AspectFromText(*options.Aspect);
  }
  void Run(Step /*step*/, Calculation& /*calculation*/) const override {}
  void Print(Part /*part*/, const Printing& /*printing*/, std::ostream& /*out*/) const override {}
  void AddJson(const Printing& /*printing*/, nlohmann::json& /*json*/) const override {}
};

}  // namespace

const Capability& WhatIfCapability() {
  static const WhatIfCli capability;
  return capability;
}

MediaState DescribedStream(const StreamOptions& stream) {
  MediaState state;
  state.WidthText = stream.Width.value_or("");
  state.HeightText = stream.Height.value_or("");
  const std::int32_t height = TextToInt(state.HeightText);
  if (!state.WidthText.empty() && height != 0)
    state.FrameRatio = FrameRatioFromTexts(state.WidthText, state.HeightText);
  state.DisplayRatio = stream.Aspect ? stream.DisplayRatio : state.FrameRatio;
  state.FrameRateText = stream.FrameRate.value_or("");
  // Whole seconds, as a file's play time is held; the plan takes the fraction too.
  state.PlayTimeSeconds = static_cast<std::int64_t>(stream.Seconds.value_or(0));
  return state;
}

}  // namespace framefit
