#include "core/size_table.h"

#include <algorithm>

#include "core/arithmetic_error.h"
#include "core/number_text.h"

namespace framefit {

std::vector<SizeCandidate> CandidateSizes(const SizeTableInputs& inputs) {
  if (inputs.source_height > MaxTableSourceHeight) {
    throw ArithmeticError(ArithmeticErrorKind::Overflow, "The frame height of " + IntToText(inputs.source_height) +
                                                             " is too large for a table of sizes.");
  }
  const FrameSize recommended = RecommendedSize(inputs.aspect, inputs.bits_per_second);

  std::vector<std::int32_t> heights;
  if (inputs.source_height > 0) {
    // A quarter of the height rounded up to a multiple of 16 is the height / 64 rounded up, times 16.
    const std::int32_t lowest = (inputs.source_height + 4 * SizeStep - 1) / (4 * SizeStep) * SizeStep;
    const std::int32_t highest = inputs.source_height / SizeStep * SizeStep;
    for (std::int32_t height = lowest; height <= highest; height += SizeStep) heights.push_back(height);
  }
  if (std::find(heights.begin(), heights.end(), recommended.height) == heights.end())
    heights.insert(std::upper_bound(heights.begin(), heights.end(), recommended.height), recommended.height);

  std::vector<SizeCandidate> rows;
  for (std::int32_t height : heights) {
    const FrameSize size{WidthForHeight(height, inputs.aspect), height};
    if (size.width == 0) continue;
    SizeCandidate row;
    row.size = size;
    row.aspect_error_percent = static_cast<double>(
        (static_cast<long double>(size.width) / size.height / inputs.aspect - 1) * 100);
    row.quality_factor = QualityFactor(inputs.bits_per_second, size, inputs.frame_rate_text,
                                       inputs.play_time_seconds, SizeOrigin::Recommended);
    // A frame rate that gave a quality factor starts with a digit, so it gives a range too.
    row.bitrates = *BitrateRangeFor(size, inputs.frame_rate_text);
    row.good = IsGoodQuality(row.quality_factor);
    row.recommended = size == recommended;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace framefit
