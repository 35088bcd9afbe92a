#pragma once

// A measurement in words and cells, as framefit-cli prints it and "Other sizes" shows it.

#include <optional>
#include <string>
#include <vector>

#include "measure_client/measure_result.h"
#include "core/size_table.h"

namespace framefit {

// A measured row's SSIM, PSNR and achieved kbit/s with 4, 2 and 1 decimals (FormatFixed: a half
// away from zero), the PSNR of an exact copy "inf": {0.91914, 31.4, 299.04} -> {"0.9191", "31.40", "299.0"}.
std::vector<std::string> MeasuredCells(const MeasuredSize& size);

// The table's rows as the request's Sizes, its recommended row as Recommended (none: past the end).
void SetRowsToMeasure(const std::vector<SizeCandidate>& rows, MeasureRequest& request);

// The measurement's answer against the recommended row of rows, the table it searched in its order
// (the search always measures that row):
//   "448:336 measures best: SSIM 0.9191, against 0.8901 for the recommended 256:192"
// with ", which misses the bitrate" when the recommended row does; "..., and it is the recommended
// size" when they are one; and without a best row,
//   "No size comes within 3 % of 300 kbit/s, so none measures best".
// The largest row measured and why, when rows of the table (rows, in its order) lie above the
// measured picture and so were left out (measure/measure_sizes.h); nullopt when none does:
//   {464:352, "rows above the source picture, 320x240, are not measured: scaling up adds no detail"}
struct LargestMeasured {
  FrameSize Size;
  std::string Reason;
};
std::optional<LargestMeasured> LargestMeasuredRow(const std::vector<SizeCandidate>& rows,
                                                  const MeasureResult& measured);

std::string MeasuredBestSentence(const std::vector<SizeCandidate>& rows, const MeasureResult& measured);

}  // namespace framefit
