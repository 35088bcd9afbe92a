/*
 * Decides which measured rows reach the target bitrate and picks the best of them. MarkReaching
 * sets each row's flag from ReachLimit, and BestMeasuredSize reads only those flags, so
 * MarkReaching must run first.
 */
#include "measure/best_row.h"

#include <algorithm>

namespace framefit {

double ReachLimit(const std::vector<double>& rates, double target) {
  double raised = target;
  if (!rates.empty()) {
    const double lowest = *std::min_element(rates.begin(), rates.end());
    // The raise applies only when every rate overshoots, and it is capped: with rates {424, 480}
    // and target 400, the lowest rate 424 is capped to 412, giving a limit of 424.36.
    if (lowest > target) raised = std::min(lowest, target * (1.0 + MeasureBitrateTolerance));
  }
  return raised * (1.0 + MeasureBitrateTolerance);
}

void MarkReaching(std::vector<MeasuredSize>& sizes, double target_kbps) {
  std::vector<double> rates;
  for (const MeasuredSize& size : sizes) rates.push_back(size.Kbps);
  const double limit = ReachLimit(rates, target_kbps);
  for (MeasuredSize& size : sizes) size.ReachesBitrate = size.Kbps <= limit;
}

std::optional<FrameSize> BestMeasuredSize(const std::vector<MeasuredSize>& sizes) {
  const MeasuredSize* highest = nullptr;
  for (const MeasuredSize& size : sizes) {
    if (size.ReachesBitrate && (highest == nullptr || size.Ssim > highest->Ssim)) highest = &size;
  }
  if (highest == nullptr) return std::nullopt;
  const auto larger = [](const FrameSize& a, const FrameSize& b) {
    return a.Height != b.Height ? a.Height > b.Height : a.Width > b.Width;
  };
  FrameSize best = highest->Size;
  for (const MeasuredSize& size : sizes) {
    // The window is measured from the highest row's SSIM, not from the current best's, so ties
    // never chain downward.
    if (size.ReachesBitrate && size.Ssim >= highest->Ssim - SsimTie && larger(size.Size, best)) best = size.Size;
  }
  return best;
}

}  // namespace framefit
