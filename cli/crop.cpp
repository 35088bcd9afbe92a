/*
 * Provides the crop capability: Check turns --crop into AutoCrop or a given rectangle, and at the
 * Picture step ApplyCrop either asks the measuring worker for the borders or uses the given crop.
 * It checks the crop against the frame, then swaps the media state for the cropped one, so later
 * steps see only the picture inside it. The applied crop is kept in the outcome for the "Crop:"
 * head line and the JSON "crop" key.
 */
#include "cli/crop.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <ostream>

#include "analysis/shown_text.h"
#include "cli/capabilities.h"
#include "core/number_text.h"

namespace framefit {

namespace {

// The picture of the crop in place of the frame: its width and height, and the display aspect the
// frame's pixels give it; the failure when the crop cannot be had or does not fit.
void ApplyCrop(const Options& options, const std::string& path, MediaState& state, Outcome& outcome,
               Measuring* measuring) {
  // Messages about a file are prefixed with its shown name; in what-if mode the path is empty and
  // so is the prefix.
  const std::string prefix = path.empty() ? "" : ShownText(path) + ": ";  // empty in what-if mode
  const std::int32_t width = TextToInt(state.WidthText);
  const std::int32_t height = TextToInt(state.HeightText);
  CropRect crop;
  if (options.AutoCrop) {
    // The measuring worker is there because NeedsMeasureWorker asks for it whenever AutoCrop is
    // set; Jobs, checked to 1..256, becomes the worker's count of processors.
    const BorderResult borders = measuring->Worker.DetectBorders({path, static_cast<std::uint32_t>(options.Jobs)});
    if (borders.Stop != MeasureStop::Complete) {
      outcome.Failure = OutcomeError{"no crop", prefix + "its black borders could not be found: " + borders.Reason};
      return;
    }
    crop = borders.Crop;
  } else {
    // Crops() held and AutoCrop did not, so Check has set GivenCrop.
    crop = *options.GivenCrop;
  }
  // The frame size comes from the boxes' texts, so a given crop is checked against the frame the
  // state describes.
  if (!CropFits(crop, width, height)) {
    const std::string sentence = "the crop " + std::to_string(crop.Width) + ":" + std::to_string(crop.Height) + ":" +
                                 std::to_string(crop.X) + ":" + std::to_string(crop.Y) +
                                 " does not lie inside the frame of " + std::to_string(width) + "x" +
                                 std::to_string(height);
    // Without a prefix the sentence starts one: substr(4) drops "the ", giving "The crop
    // 800:600:0:0 does not lie inside the frame of 640x480."
    outcome.Failure = OutcomeError{"no crop", prefix.empty() ? "The " + sentence.substr(4) + "." : prefix + sentence};
    return;
  }
  // From here on the state is the cropped picture, while Frame keeps the full frame's size for the
  // printed line.
  state = CroppedMediaState(state, crop);
  outcome.Crop = Outcome::AppliedCrop{crop, options.AutoCrop, FrameSize{width, height}};
}

nlohmann::json CropJson(const Outcome::AppliedCrop& crop) {
  return {{"width", crop.Rect.Width}, {"height", crop.Rect.Height}, {"x", crop.Rect.X}, {"y", crop.Rect.Y},
          {"detected", crop.Detected}};
}

// "Crop: 320:180:0:30 of 320x240, found in the file" or "..., as given".
void PrintCrop(const Outcome::AppliedCrop& crop, std::ostream& out) {
  out << "Crop: " << crop.Rect.Width << ':' << crop.Rect.Height << ':' << crop.Rect.X << ':' << crop.Rect.Y << " of "
      << crop.Frame.Width << 'x' << crop.Frame.Height << (crop.Detected ? ", found in the file" : ", as given") << '\n';
}

class CropCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_option("--crop", options.CropText,
                   "Size the picture without its black borders: auto (found in the file), none, or width:height:x:y")
        ->capture_default_str();
  }
  void Check(const CLI::App& /*app*/, Options& options) const override {
    // Border detection needs a file to scan, so what-if mode must give the crop itself.
    if (options.CropText == "auto") {
      if (options.Files.empty())
        throw UsageError("--crop auto finds the black borders in FILE: give a file, or the crop as W:H:X:Y");
      options.AutoCrop = true;
    } else if (options.CropText != "none") {
      options.GivenCrop = ParseCrop(options.CropText);
      if (!options.GivenCrop)
        throw UsageError("--crop \"" + options.CropText +
                         "\" is not a crop: give auto, none or width:height:x:y, such as 720:432:0:72");
    }
  }
  bool NeedsMeasureWorker(const Options& options) const override { return options.AutoCrop; }
  void Run(Step step, Calculation& calculation) const override {
    if (step == Step::Picture && calculation.Given.Crops())
      ApplyCrop(calculation.Given, calculation.Path, calculation.State, calculation.Result, calculation.Measure);
  }
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    if (part == Part::Head && printing.Result.Crop) PrintCrop(*printing.Result.Crop, out);
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    const Outcome& outcome = printing.Result;
    // The "crop" key appears only when a crop was asked for, and is null when it could not be
    // applied.
    if (printing.Given.Crops()) json["crop"] = outcome.Crop ? CropJson(*outcome.Crop) : nlohmann::json(nullptr);
  }
};

}  // namespace

const Capability& CropCapability() {
  static const CropCli capability;
  return capability;
}

}  // namespace framefit
