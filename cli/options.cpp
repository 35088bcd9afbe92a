#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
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

// --frame-rate as a ratio becomes its decimal; --seconds must read as a play time.
void ReadStreamValues(Options& options) {
  if (options.FrameRate) {
    if (const std::optional<long double> ratio = ReadRatio(*options.FrameRate))
      options.FrameRate = FormatFixed(*ratio, 3);
  }
  if (!options.SecondsText) return;
  options.Seconds = ReadPlayTime(*options.SecondsText);
  // Far beyond any video, and within what a whole number of seconds can hold.
  constexpr long double MaxSeconds = 1e15L;
  if (!options.Seconds || !(*options.Seconds <= MaxSeconds))
    throw UsageError("--seconds \"" + *options.SecondsText +
                     "\" is not a play time: give it in seconds, such as 5400 or 79.5, or as h:mm:ss, such as 1:30:00");
}

bool HasDigit(std::string_view text) { return std::any_of(text.begin(), text.end(), IsDigit); }

// A box reads a text in part when it has a digit and the box stops before its end.
bool ReadInPart(std::string_view text, std::string_view read) { return HasDigit(text) && read.size() < text.size(); }

constexpr char DigitsRule[] = "the box reads the digits before the first other character";

std::string ReadAs(const char* option, const std::string& text, const std::string& value, const char* rule) {
  return std::string(option) + " \"" + text + "\" was read as " + value + ": " + rule;
}

// The warnings for the box options that the boxes read only in part; --playtime as h:mm:ss is
// turned into its whole seconds first, as a person would type them.
void ReadBoxValues(Options& options) {
  const std::string& bitrate = options.Bitrate;
  if (ReadInPart(bitrate, LeadingIntegerText(bitrate)))
    options.Warnings.push_back(ReadAs("--bitrate", bitrate, IntToText(TextToInt(bitrate)) + " kbit/s", DigitsRule));
  if (options.Size) {
    const std::string_view size = *options.Size;
    const std::size_t colon = size.find(':');
    const std::string_view width = colon == std::string_view::npos ? std::string_view() : size.substr(0, colon);
    const std::string_view height = colon == std::string_view::npos ? size : size.substr(colon + 1);
    if (HasDigit(size) && (colon == std::string_view::npos || LeadingIntegerText(width).size() < width.size() ||
                           LeadingIntegerText(height).size() < height.size()))
      options.Warnings.push_back(
          ReadAs("--size", *options.Size, IntToText(TextToInt(width)) + ":" + IntToText(TextToInt(height)),
                 "the box reads the width before \":\" and the height after it, each the digits before the first "
                 "other character"));
  }
  if (options.Playtime) {
    std::string& playtime = *options.Playtime;
    if (const std::optional<long double> clock = ReadClockTime(playtime)) {
      const std::string seconds = FormatFixed(std::floor(*clock), 0);
      options.Warnings.push_back(ReadAs("--playtime", playtime, seconds + " seconds",
                                        "h:mm:ss is turned into whole seconds before it goes into the box"));
      playtime = seconds;
    } else if (ReadInPart(playtime, LeadingIntegerText(playtime))) {
      options.Warnings.push_back(
          ReadAs("--playtime", playtime, IntToText(TextToInt(playtime)) + " seconds", DigitsRule));
    }
  }
  if (options.Fps) {
    const std::string_view fps = LeadingDecimalText(*options.Fps);
    if (ReadInPart(*options.Fps, fps))
      options.Warnings.push_back(ReadAs("--fps", *options.Fps, DecimalText(ParseDecimal(fps)) + " fps",
                                        "the box reads the number before the first other character"));
  }
}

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

// The plan's options, read before any file: a size or container that is no such thing is wrong
// usage, as is a target size together with the bitrate it decides.
void CheckPlanOptions(Options& options, bool bitrate_given) {
  if (!options.TargetSizeText) {
    for (const auto& [name, given] : {std::pair{"--audio", !options.AudioTexts.empty()},
                                      std::pair{"--container", options.ContainerText.has_value()},
                                      std::pair{"--parts", options.Parts.has_value()},
                                      std::pair{"--margin", options.MarginText.has_value()},
                                      std::pair{"--reserve", options.ReserveText.has_value()},
                                      std::pair{"--audio-file", !options.AudioFiles.empty()}}) {
      if (given) throw UsageError(std::string(name) + " is part of a plan for a file size: give it with --target-size");
    }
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
  if (!options.AudioFiles.empty() && options.GivenAudio && options.GivenAudio->empty())
    throw UsageError("--audio none means no audio: it cannot be given with --audio-file");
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
    "       framefit-cli --target-size SIZE [--audio KBPS[:CODEC]]... [--audio-file PATH]...\n"
    "                    [--container avi|mkv|mp4] [--parts N] [--margin PERCENT] [--reserve SIZE] [--sizes]\n"
    "                    [--json] FILE... or a stream\n"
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
  app.add_option("--frame-rate", options.FrameRate, "Frame rate of the stream: a decimal (25.000) or a ratio (24000/1001)");
  app.add_option("--seconds", options.SecondsText, "Play time of the stream: seconds (79.5) or h:mm:ss (1:30:00)");
  app.add_option("--bitrate", options.Bitrate, "Target bitrate in kbit/s (the Target bitrate box)")
      ->capture_default_str();
  app.add_option("--size", options.Size, "Judge this size, width:height, instead of recommending one");
  app.add_option("--playtime", options.Playtime, "The PlayTime box: play time in seconds, or h:mm:ss");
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
                 "With --target-size: an audio track's bitrate in kbit/s or its size (84.3MB), once per track, "
                 "in place of the file's, optionally with its codec (128:mp3, 448:ac3: mp3, mp2, ac3, eac3, aac, "
                 "dts, opus); none for no audio")
      ->expected(1)
      ->allow_extra_args(false)  // one value each time, so that "--audio 128 FILE" leaves FILE a file
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--container", options.ContainerText,
                 "With --target-size: the container, avi, mkv or mp4, in place of the file's");
  app.add_option("--audio-file", options.AudioFiles,
                 "With --target-size: an audio file whose streams are tracks of the plan, by their sizes, in place "
                 "of the file's (after any --audio)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--parts", options.Parts,
                 "With --target-size: the film in this many files of the target size each (or write 2xcd80)")
      ->check(CLI::Range(1, MaxParts));
  app.add_option("--margin", options.MarginText,
                 "With --target-size: percent of the target kept free for the encoder's misses (default " +
                     DecimalPercent(DefaultMarginPercent) + ")");
  app.add_option("--reserve", options.ReserveText,
                 "With --target-size: bytes kept for subtitles, chapters or attachments (700kB); default the "
                 "analysed file's subtitle streams");
  app.add_flag("--sizes", options.Sizes, "Also list the candidate sizes around the recommended one");
  app.add_option("--crop", options.CropText,
                 "Size the picture without its black borders: auto (found in the file), none, or width:height:x:y")
      ->capture_default_str();
  app.add_flag("--measure", options.Measure,
               "Measure the candidate sizes a search picks (every third from the recommended one, both ends, then the "
               "best one's neighbours) by encoding samples of the file at the bitrate (SSIM, PSNR, kbit/s)");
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
    ReadStreamValues(options);
    ReadBoxValues(options);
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
  } catch (const PlanError& error) {  // a --target-size, --container, --reserve or codec text that is none
    return usage(error.what());
  }
}

}  // namespace framefit
