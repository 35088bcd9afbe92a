#pragma once

// framefit-cli's options: the CLI11 set-up and the checks of the values, all done before anything
// is calculated or any file is analysed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "analysis/analysis_workers.h"
#include "analysis/measure_result.h"
#include "core/container_overhead.h"
#include "core/crop.h"
#include "core/size_plan.h"

namespace framefit {

// The options as given, and what the checked ones read as.
struct Options {
  // --frame-rate given as a ratio (24000/1001) stands here as its decimal with three places, as
  // the media library writes a file's ("23.976"); any other text stays as given.
  std::optional<std::string> Width, Height, Aspect, FrameRate;
  std::optional<std::string> SecondsText;  // --seconds as given: seconds (79.5) or h:mm:ss(.fff)
  std::optional<long double> Seconds;      // what it reads as (ReadPlayTime)
  std::string Bitrate = "1000";
  std::optional<std::string> Size;
  // The boxes, given or not; --playtime given as h:mm:ss stands here as its whole seconds.
  std::optional<std::string> Playtime, Fps;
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
  std::optional<std::int64_t> TargetBytes;  // each part's size
  std::optional<std::vector<AudioTrack>> GivenAudio;  // from --audio; empty for --audio none
  std::optional<Container> GivenContainer;
  std::optional<int> Parts;                 // --parts, or the count in "2xcd80"
  std::optional<std::string> MarginText;    // --margin as given
  long double MarginPercent = DefaultMarginPercent;
  std::optional<std::string> ReserveText;   // --reserve as given
  std::optional<std::int64_t> ReserveBytes;
  // --audio-file: files whose audio streams are tracks of the plan, each read by a worker before
  // any calculation (RunCalculations adds them to GivenAudio).
  std::vector<std::string> AudioFiles;
  std::optional<std::string> AudioFilesFailure;  // why their tracks could not be read: no plan then
  bool Sizes = false;  // --sizes: the table of candidate sizes
  // --crop: "none" (the whole frame, as without it), "auto" (border detection in the file) or
  // W:H:X:Y; what it reads as.
  std::string CropText = "none";
  bool AutoCrop = false;
  std::optional<CropRect> GivenCrop;
  // --measure with --codec: the candidate sizes a search picks, measured by sample encodes.
  bool Measure = false;
  std::optional<std::string> CodecText;
  MeasureCodec Codec = MeasureCodec::Xvid;
  bool TimeoutGiven = false;  // --timeout also bounds the measurement's decoding when given

  bool Crops() const { return AutoCrop || GivenCrop.has_value(); }
  bool NeedsMeasureWorker() const { return AutoCrop || Measure; }
  // What the boxes read of a value they read only in part, one sentence each in the order of the
  // options --bitrate, --size, --playtime, --fps:
  //   --bitrate "1,000" was read as 1 kbit/s: the box reads the digits before the first other character
  std::vector<std::string> Warnings;

  bool DescribesStream() const { return Width || Height || Aspect || FrameRate || SecondsText; }
};

// How a run ends before any calculation: --help, --version or wrong usage (status 2, the reason
// and "Run framefit-cli --help for the options." on Err).
struct EarlyExit {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// A file that does not say its container, or a stream described without --container.
inline constexpr char NoContainer[] = "There is no container to plan for: give --container avi, mkv or mp4.";

// The options, or how the run ends without calculating. Values are taken byte for byte:
// "--bitrate=" gives an empty bitrate, " 25" differs from "25".
std::variant<Options, EarlyExit> ParseOptions(const std::vector<std::string>& args);

}  // namespace framefit
