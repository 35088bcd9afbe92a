/*
 * Picks the candidate rows to encode next: a strided coarse pass when nothing is measured, then
 * unmeasured neighbours of reaching rows near the best SSIM. The std::set keeps the answer sorted
 * and free of duplicates.
 */
#include "measure/size_search.h"

#include <set>

namespace framefit {

std::vector<std::size_t> NextRowsToMeasure(const std::vector<std::optional<MeasuredSize>>& rows,
                                           std::size_t recommended, double target_kbps) {
  std::vector<std::size_t> measured_rows;
  std::vector<MeasuredSize> measured;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i]) continue;
    measured_rows.push_back(i);
    measured.push_back(*rows[i]);
  }
  std::set<std::size_t> next;
  // Drops indexes past the end and rows already measured, so a recommended past the end adds
  // nothing.
  const auto add = [&](std::size_t i) {
    if (i < rows.size() && !rows[i]) next.insert(i);
  };
  if (measured.empty()) {
    if (rows.empty()) return {};
    // Starting at recommended % SearchStride puts the recommended row on the stride: 23 rows,
    // recommended 6 gives 0, 3, ... 21.
    for (std::size_t i = recommended % SearchStride; i < rows.size(); i += SearchStride) add(i);
    add(0);
    add(rows.size() - 1);
    add(recommended);
    return {next.begin(), next.end()};
  }
  MarkReaching(measured, target_kbps);
  const std::optional<FrameSize> best = BestMeasuredSize(measured);
  if (!best) {
    for (std::size_t i = 0; i < rows.size(); ++i) add(i);
    return {next.begin(), next.end()};
  }
  double best_ssim = 0.0;
  for (const MeasuredSize& size : measured) {
    if (size.Size == *best) best_ssim = size.Ssim;
  }
  for (std::size_t m = 0; m < measured.size(); ++m) {
    if (!measured[m].ReachesBitrate || measured[m].Ssim < best_ssim - SearchSsimMargin) continue;
    // The check keeps row 0's lower neighbour from wrapping around to a huge index.
    if (measured_rows[m] > 0) add(measured_rows[m] - 1);
    add(measured_rows[m] + 1);
  }
  return {next.begin(), next.end()};
}

}  // namespace framefit
