#include "core/size_table.h"

#include <algorithm>

#include "core/arithmetic_error.h"
#include "core/number_text.h"

namespace framefit {

namespace {

// The row of size, its figures worked out as every row's.
SizeCandidate CandidateOf(FrameSize size, const SizeTableInputs& inputs, const FrameSize& recommended) {
  SizeCandidate row;
  row.Size = size;
  row.AspectErrorPercent =
      static_cast<double>((static_cast<long double>(size.Width) / size.Height / inputs.Aspect - 1) * 100);
  row.QualityFactor =
      QualityFactor(inputs.BitsPerSecond, size, inputs.FrameRateText, inputs.PlayTimeSeconds, SizeOrigin::Recommended);
  // A frame rate that gave a quality factor starts with a digit, so it gives a range too.
  row.Bitrates = *BitrateRangeFor(size, inputs.FrameRateText);
  row.Good = IsGoodQuality(row.QualityFactor);
  row.Recommended = size == recommended;
  return row;
}

}  // namespace

std::vector<SizeCandidate> CandidateSizes(const SizeTableInputs& inputs) {
  if (inputs.SourceHeight > MaxTableSourceHeight) {
    throw ArithmeticError(ArithmeticErrorKind::Overflow, "The frame height of " + IntToText(inputs.SourceHeight) +
                                                             " is too large for a table of sizes.");
  }
  const FrameSize recommended = RecommendedSize(inputs.Aspect, inputs.BitsPerSecond);

  std::vector<std::int32_t> heights;
  if (inputs.SourceHeight > 0) {
    // A quarter of the height rounded up to a multiple of 16 is the height / 64 rounded up, times 16.
    const std::int32_t lowest = (inputs.SourceHeight + 4 * SizeStep - 1) / (4 * SizeStep) * SizeStep;
    const std::int32_t highest = inputs.SourceHeight / SizeStep * SizeStep;
    for (std::int32_t height = lowest; height <= highest; height += SizeStep) heights.push_back(height);
  }
  if (std::find(heights.begin(), heights.end(), recommended.Height) == heights.end())
    heights.insert(std::upper_bound(heights.begin(), heights.end(), recommended.Height), recommended.Height);

  std::vector<SizeCandidate> rows;
  for (std::int32_t height : heights) {
    const FrameSize size{WidthForHeight(height, inputs.Aspect), height};
    if (size.Width == 0) continue;
    rows.push_back(CandidateOf(size, inputs, recommended));
  }
  return rows;
}

void AddSourceSize(std::vector<SizeCandidate>& rows, FrameSize picture, const SizeTableInputs& inputs) {
  const FrameSize size{picture.Width / 2 * 2, picture.Height / 2 * 2};
  if (size.Width < SizeStep || size.Height < SizeStep) return;  // below the table's smallest step: nothing to measure
  for (SizeCandidate& row : rows) {
    if (row.Size == size) {
      row.SourceSize = true;
      return;
    }
  }
  SizeCandidate row = CandidateOf(size, inputs, RecommendedSize(inputs.Aspect, inputs.BitsPerSecond));
  row.SourceSize = true;
  const auto after = std::find_if(rows.begin(), rows.end(), [&](const SizeCandidate& other) {
    return other.Size.Height > size.Height || (other.Size.Height == size.Height && other.Size.Width > size.Width);
  });
  rows.insert(after, row);
}

}  // namespace framefit
