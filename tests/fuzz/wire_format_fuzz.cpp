// The worker's answers and the program's requests as the other side reads them, on any bytes: a
// message either decodes or is refused with WireError (nothing else escapes, nothing is read past
// its end, no bound is passed), and one that decodes is exactly the encoding of what it decoded to,
// so no two messages mean the same thing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_result.h"
#include "analysis/wire_format.h"
#include "tests/fuzz/fuzz_require.h"

namespace framefit {
namespace {

bool WithinBounds(const AnalysisResult& result) {
  const auto fits = [](const std::string& text) { return text.size() <= MaxResultTextBytes; };
  bool fit = fits(result.WidthText) && fits(result.HeightText) && fits(result.FrameRateText) &&
             fits(result.PlayTimeText) && fits(result.DurationText) && fits(result.ContainerText) && fits(result.Reason) &&
             result.SummaryLines.size() <= MaxSummaryLines && result.AudioStreams.size() <= MaxAudioStreams &&
             result.SubtitleStreams.size() <= MaxSubtitleStreams;
  for (const std::string& line : result.SummaryLines) fit = fit && fits(line);
  // Each text of a stream is one library text.
  const auto fits_library = [](const std::string& text) { return text.size() <= MaxLibraryTextBytes; };
  for (const AudioStreamFacts& stream : result.AudioStreams)
    fit = fit && fits_library(stream.BitRateText) && fits_library(stream.FormatText) &&
          fits_library(stream.SamplingRateText) && fits_library(stream.StreamSizeText) &&
          fits_library(stream.ChannelsText) && fits_library(stream.LanguageText);
  for (const SubtitleStreamFacts& stream : result.SubtitleStreams)
    fit = fit && fits_library(stream.FormatText) && fits_library(stream.StreamSizeText) &&
          fits_library(stream.BitRateText) && fits_library(stream.LanguageText);
  const VideoStreamFacts& video = result.Video;
  return fit && fits_library(video.FormatText) && fits_library(video.BitRateText) &&
         fits_library(video.PixelAspectRatioText) && fits_library(video.DisplayAspectRatioText) &&
         fits_library(video.FrameRateNumeratorText) && fits_library(video.FrameRateDenominatorText);
}

}  // namespace
}  // namespace framefit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace framefit;
  const std::unique_ptr<char[]> bytes = ExactCopy(data, size);
  const std::string_view message(bytes.get(), size);

  try {
    const std::optional<AnalysisResult> answer = DecodeAnswer(message);
    if (answer) {
      FuzzRequire(WithinBounds(*answer), "a result that decodes keeps to the bounds of what a file gives");
      FuzzRequire(EncodeResult(*answer) == message, "a result that decodes is the encoding of its value");
    } else {
      FuzzRequire(message == EncodeStarted(), "only the started message decodes to no result");
    }
  } catch (const WireError&) {
    // refused: a broken or hostile worker
  }

  try {
    const AnalysisRequest request = DecodeRequest(message);
    FuzzRequire(EncodeRequest(request) == message, "a request that decodes is the encoding of its value");
  } catch (const WireError&) {
  }
  return 0;
}
