/*
 * Turns a finished MeasureResult into the strings framefit-cli prints, and fills a MeasureRequest
 * from the size table. Rows are matched to measured rows by size through MeasuredOf. The
 * recommended row is the one whose Recommended flag is set; where more than one is set, the last
 * one counts in both SetRowsToMeasure and MeasuredBestSentence.
 */
#include "measure_client/measure_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/number_text.h"

namespace framefit {
namespace {

std::string SizeText(const FrameSize& size) { return IntToText(size.Width) + ":" + IntToText(size.Height); }

}  // namespace

std::vector<std::string> MeasuredCells(const MeasuredSize& size) {
  return {FormatFixed(size.Ssim, 4), std::isfinite(size.Psnr) ? FormatFixed(size.Psnr, 2) : "inf",
          FormatFixed(size.Kbps, 1)};
}

void SetRowsToMeasure(const std::vector<SizeCandidate>& rows, MeasureRequest& request) {
  request.Sizes.clear();
  // Starts as rows.size(), the past-the-end value that means none: three rows with the second
  // flagged give 1, and with none flagged give 3.
  request.Recommended = static_cast<std::uint32_t>(rows.size());
  for (const SizeCandidate& row : rows) {
    if (row.Recommended) request.Recommended = static_cast<std::uint32_t>(request.Sizes.size());
    request.Sizes.push_back(row.Size);
  }
}

std::optional<LargestMeasured> LargestMeasuredRow(const std::vector<SizeCandidate>& rows,
                                                  const MeasureResult& measured) {
  const FrameSize picture = measured.Picture;
  const bool left_out = std::any_of(rows.begin(), rows.end(), [&](const SizeCandidate& row) {
    return AbovePicture(row.Size, picture) && MeasuredOf(measured.Sizes, row.Size) == nullptr;
  });
  // A failed result has a 0x0 picture, so it gives nullopt here, as does a table whose rows all
  // fit the picture or were measured anyway.
  if (picture.Width <= 0 || picture.Height <= 0 || !left_out || measured.Sizes.empty()) return std::nullopt;
  // Width times height in 64 bits; max_element keeps the first of several rows with equal area.
  const auto pixels = [](const MeasuredSize& row) { return std::int64_t{row.Size.Width} * row.Size.Height; };
  const auto largest = std::max_element(measured.Sizes.begin(), measured.Sizes.end(),
                                        [&](const MeasuredSize& a, const MeasuredSize& b) { return pixels(a) < pixels(b); });
  return LargestMeasured{largest->Size, "rows above the source picture, " + IntToText(picture.Width) + "x" +
                                            IntToText(picture.Height) +
                                            ", are not measured: scaling up adds no detail"};
}

std::string MeasuredBestSentence(const std::vector<SizeCandidate>& rows, const MeasureResult& measured) {
  if (!measured.Best) {
    // BitsPerSecond in kbit/s with no decimals: 300000 gives "300".
    return "No size comes within 3 % of " + FormatFixed(static_cast<long double>(measured.BitsPerSecond) / 1000.0L, 0) +
           " kbit/s, so none measures best";
  }
  const MeasuredSize* best = MeasuredOf(measured.Sizes, *measured.Best);
  const MeasuredSize* recommended = nullptr;
  for (const SizeCandidate& row : rows) {
    if (row.Recommended) recommended = MeasuredOf(measured.Sizes, row.Size);
  }
  // A Best with no row in Sizes shows SSIM 0.0000, and an unmeasured recommended row leaves the
  // sentence at this.
  std::string sentence =
      SizeText(*measured.Best) + " measures best: SSIM " + FormatFixed(best != nullptr ? best->Ssim : 0.0, 4);
  if (recommended != nullptr && recommended->Size == *measured.Best) {
    sentence += ", and it is the recommended size";
  } else if (recommended != nullptr) {
    sentence += ", against " + FormatFixed(recommended->Ssim, 4) + " for the recommended " + SizeText(recommended->Size);
    if (!recommended->ReachesBitrate) sentence += ", which misses the bitrate";
  }
  return sentence;
}

}  // namespace framefit
