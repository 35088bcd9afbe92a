#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "analysis/measure_workers.h"
#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/target_size.h"
#include "framefit_config.h"

namespace framefit {

namespace {

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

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
  if (*options.TargetBytes == 0)
    throw UsageError("--target-size \"" + *options.TargetSizeText + "\" is 0 bytes: give a size above 0, such as 700MB or dvd5");
  if (options.ContainerText) options.GivenContainer = ParseContainer(*options.ContainerText);
  if (!options.AudioTexts.empty()) options.GivenAudio = AudioFromTexts(options.AudioTexts);
  if (options.Files.empty() && !options.GivenContainer) throw UsageError(NoContainer);
}

// --crop and --measure with --codec: what they read as, and what they need.
void CheckCropAndMeasure(Options& options, bool codec_given) {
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
  if (options.CodecText) {
    if (!codec_given || !options.Measure) throw UsageError("--codec is the encoder of --measure: give it with --measure");
    const auto codec = CodecFromName(*options.CodecText);
    if (!codec)
      throw UsageError("--codec \"" + *options.CodecText + "\" is not one framefit-cli measures with: give xvid, "
                       "x264, x265 or av1");
    options.Codec = *codec;
  }
  if (!options.Measure) return;
  if (options.Files.empty()) throw UsageError("--measure encodes samples of FILE: give a file");
  if (options.Size) throw UsageError("--measure measures the sizes around a recommended one; it cannot be given with --size");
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
    "                    FILE... or a stream\n"
    "       framefit-cli --measure [--codec xvid|x264|x265|av1] [--crop auto|none|W:H:X:Y]\n"
    "                    [--bitrate KBPS | --target-size SIZE] [--json] FILE...\n";

}  // namespace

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
  app.add_option("--timeout", options.TimeoutSeconds, TimeoutHelp)
      ->capture_default_str();  // DeadlineFromSeconds checks it and says the range in words
  // Each job is a worker process with the library loaded; past a few per processor they only contend.
  app.add_option("--jobs", options.Jobs,
                 "Files analysed at once, and processors a measurement uses (default: the number of processors)")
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
  app.add_option("--crop", options.CropText,
                 "Size the picture without its black borders: auto (found in the file), none, or width:height:x:y")
      ->capture_default_str();
  app.add_flag("--measure", options.Measure,
               "Measure every candidate size by encoding samples of the file at the bitrate (SSIM, PSNR, kbit/s)");
  app.add_option("--codec", options.CodecText, "With --measure: the encoder, xvid (default), x264, x265 or av1");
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
    CheckCropAndMeasure(options, app.count("--codec") > 0);
    options.TimeoutGiven = app.count("--timeout") > 0;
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

}  // namespace framefit
