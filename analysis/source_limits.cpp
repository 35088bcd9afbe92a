#include "analysis/source_limits.h"

#include <cmath>
#include <optional>

#include "core/number_text.h"

namespace framefit {

SourceLimits SourceLimitsOf(const AnalysisResult& result) {
  if (result.Stop != AnalysisStop::Complete) return {};
  SourceLimits source;
  source.Picture = FrameSize{TextToInt(result.WidthText), TextToInt(result.HeightText)};
  const std::string& bitrate = result.Video.BitRateText;
  // Far above any real stream (10^15 bit/s); a longer text is not a bitrate to compare with.
  constexpr long double MaxBitsPerSecond = 1e15L;
  if (IsPlainDecimal(bitrate)) {
    const long double bits = std::floor(*ReadDecimalField(bitrate));
    if (bits <= MaxBitsPerSecond) source.VideoBitsPerSecond = static_cast<std::int64_t>(bits);
  }
  return source;
}

}  // namespace framefit
