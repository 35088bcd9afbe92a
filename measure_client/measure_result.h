#pragma once

// The measurement of frame sizes as the programs see it: what is asked (MeasureRequest), what
// comes back (MeasureResult, BorderResult) and how it fails, as plain values that travel between a
// program and framefit-measure-worker (measure_client/measure_wire.h). The engine that makes them
// is measure/ (FFmpeg's libraries); the programs reach it only through the worker
// (measure_client/measure_workers.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crop.h"
#include "core/size_math.h"

namespace framefit {

// The encoders a size can be measured with. The numbers are fixed: a value that travels keeps
// its meaning.
enum class MeasureCodec : std::uint8_t { Xvid = 0, X264 = 1, X265 = 2, Av1 = 3 };

// "xvid", "x264", "x265", "av1": the names framefit-cli --codec takes. CodecFromName("x264") ->
// X264; ("XviD"), ("h264") -> nullopt.
std::optional<MeasureCodec> CodecFromName(std::string_view name);
std::string_view CodecName(MeasureCodec codec);
// The libavcodec encoder behind each: libxvid, libx264, libx265, libsvtav1.
std::string_view EncoderName(MeasureCodec codec);

// The encoder option that gives it threads of its own, for threads above 0: {"svtav1-params",
// "lp=2"} for av1 and 2, as this libavcodec does not pass its thread count on to libsvtav1, which
// otherwise takes every processor; nullopt for the other codecs (their thread count is enough) and
// for 0, the library's choice. One thread keeps libsvtav1's encode the same from run to run and its
// 1920x1080 encode about 235 MB smaller (docs/benchmarks.md); more encode a little differently
// each run.
std::optional<std::pair<std::string, std::string>> EncoderThreadsOption(MeasureCodec codec, int threads);

// The presets framefit-cli --preset takes for codec, fastest first, as its library names them:
// x264 and x265 "ultrafast" .. "placebo"; av1 libsvtav1's numbers "13" (fastest) .. "0"; xvid
// libxvid's motion search quality "0" .. "6" (libavcodec's me_quality: the only speed against
// quality choice its wrapper offers). An empty preset is the library's own default.
std::vector<std::string_view> PresetNames(MeasureCodec codec);
bool IsPresetOf(MeasureCodec codec, std::string_view preset);

// How a measurement or a border detection ended. The numbers are fixed.
enum class MeasureStop : std::uint8_t {
  Complete = 0,
  NoVideo = 1,         // the file opened, but holds no video stream
  TooShort = 2,        // too little play time (or none known) to take samples from
  MissingEncoder = 3,  // the encoder is not in this system's libavcodec; Reason names it
  CannotDecode = 4,    // the file cannot be opened or its video not decoded; Reason says what failed
  Cancelled = 5,       // the caller's cancel flag was set
  // The worker did not answer (as AnalysisStop: the deadline, a crash, the memory limit, the
  // system-call filter, or no worker at all); Reason says which.
  TimedOut = 6,
  Crashed = 7,
  OutOfMemory = 8,
  Filtered = 9,
  WorkerUnavailable = 10,
  Killed = 11,  // the worker was ended by a signal from outside the program (SIGKILL, SIGTERM, ...)
};

// One sample of the film: where it starts and how long it runs, in seconds.
struct MeasureSample {
  double Start = 0.0;
  double Seconds = 0.0;
  bool operator==(const MeasureSample&) const = default;
};

// One measured size: SSIM over Y, U and V weighted as libavfilter's ssim filter weighs its "All"
// (by plane area), averaged over the sample frames; PSNR of the mean squared error over all planes
// and frames, as the psnr filter's "average"; the achieved video bitrate of the encode.
struct MeasuredSize {
  FrameSize Size;
  double Ssim = 0.0;
  double Psnr = 0.0;   // dB; +inf for an exact copy
  double Kbps = 0.0;   // encoded bytes * 8 / sample seconds / 1000
  bool ReachesBitrate = false;  // the engine's rule (measure/best_row.h: MarkReaching)
  // The bit/s the row's last second pass was asked: the target's, or lower where the pass was made
  // again because it spent too much (measure/rate_correction.h: NextRowAttempt).
  std::int64_t AskedBitsPerSecond = 0;
  bool operator==(const MeasuredSize&) const = default;
};

struct MeasureRequest {
  std::string Path;                     // the file's name, byte for byte
  MeasureCodec Codec = MeasureCodec::Xvid;
  std::int64_t BitsPerSecond = 0;       // the target video bitrate (kbit/s * 1000 from the programs)
  std::optional<CropRect> Crop;         // measure this part of the stored frame; none: all of it
  std::vector<FrameSize> Sizes;         // the rows to search (the table of candidate sizes, in its order)
  std::uint32_t Recommended = 0;        // the index in Sizes of the row always measured; past the end: none
  std::uint32_t Jobs = 0;               // processors to use; 0: all there are
  std::string Preset;                   // one of PresetNames(Codec); empty: the library's default
  // Measure rows wider or taller than the (cropped) picture too. The programs leave it off: scaling
  // up adds no detail, and such rows only take time (measure/measure_sizes.h).
  bool AboveSource = false;
  bool operator==(const MeasureRequest&) const = default;
};

struct MeasureResult {
  MeasureStop Stop = MeasureStop::Complete;
  // For every stop but Complete, the sentence to show after the file's name, e.g. "the encoder
  // libx265 is not in this system's libavcodec", "the measurement did not finish within 95 seconds".
  std::string Reason;
  MeasureCodec Codec = MeasureCodec::Xvid;
  std::int64_t BitsPerSecond = 0;
  std::vector<MeasureSample> Samples;
  std::vector<MeasuredSize> Sizes;      // the rows measured, in the order of the request (measure/size_search.h)
  std::optional<FrameSize> Best;        // the best of Sizes by the engine's rule (measure/best_row.h); none when no row reaches
  double SecondsTaken = 0.0;            // wall time in the worker, decoding included
  FrameSize Picture;                    // the picture measured (the crop, or the stored frame); 0x0 on a failure
  // Sentences for a result built from less than was planned (measure/samples.h: a file that ends
  // before its index says); none on a failure.
  std::vector<std::string> Warnings;
  bool operator==(const MeasureResult&) const = default;
};

// Whether size is wider or taller than picture (either side is enough, as core/source_notes.h
// judges a size): such a row is scaled up, which adds no detail. AbovePicture({336, 240}, {320,
// 240}) -> true; ({320, 240}, {320, 240}) -> false.
bool AbovePicture(const FrameSize& size, const FrameSize& picture);

// The measured row of the size among sizes, nullptr when the search did not measure it.
const MeasuredSize* MeasuredOf(const std::vector<MeasuredSize>& sizes, const FrameSize& size);

// Border detection over the samples of a file: the crop that holds across them, and the display
// aspect of the cropped picture from the stored size, the crop and the pixel aspect ratio.
struct BorderResult {
  MeasureStop Stop = MeasureStop::Complete;
  std::string Reason;  // as MeasureResult's
  std::int32_t StoredWidth = 0;
  std::int32_t StoredHeight = 0;
  CropRect Crop;                 // the whole frame when there are no borders
  double DisplayAspect = 0.0;    // of the cropped picture
  bool operator==(const BorderResult&) const = default;
};

}  // namespace framefit
