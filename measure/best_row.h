#pragma once

// The engine's rule for the best row of a measurement: which measured rows reach the target
// bitrate, and which of those is the best. The programs carry its answer (MeasureResult::Best and
// each row's ReachesBitrate) and never apply the rule themselves. No media library here.

#include <optional>
#include <vector>

#include "measure_client/measure_result.h"

namespace framefit {

// A row whose achieved bitrate lies more than this fraction above the target (raised as
// ReachLimit says) cannot be the best.
inline constexpr double MeasureBitrateTolerance = 0.03;

// SSIMs on the samples closer than this are a tie: one unit of the fourth decimal the table shows.
// Two rows on an SSIM curve's flat top differ by less on 12 s of samples, and which comes first is
// noise (street.avi, XviD, 200 kbit/s: 368:272 0.88963, 400:304 0.88960 on the samples; in full
// 400:304 is the better by 0.00055, docs/measure-accuracy.md).
inline constexpr double SsimTie = 0.0001;

// The best row of a measurement: among the rows that reach the bitrate, the largest (by height,
// then width) whose SSIM lies within SsimTie of the highest: a tie goes to the larger size, which
// keeps more of the picture (its PSNR, shown beside, is higher). nullopt when none reaches it.
// {368:272 0.88963, 400:304 0.88960} -> 400:304; {448:336 0.9179, 464:352 0.9177} -> 448:336.
std::optional<FrameSize> BestMeasuredSize(const std::vector<MeasuredSize>& sizes);

// The highest achieved bitrate that reaches the target, from the achieved bitrates of every row
// measured (all in one unit): (1 + MeasureBitrateTolerance) x the target raised by the samples'
// common overshoot, which is the lowest of the rates when every one lies above the target, that
// raise at most MeasureBitrateTolerance. A rate below the target always reaches: a size that
// spends less still fits, and two-pass samples undershoot by up to 7 % at sizes that reach in
// full (docs/measure-accuracy.md). In double, no rounding:
// ReachLimit({280, 309.1}, 300) -> 309 (no raise: 280 lies below); ({61.31, 62.54}, 60) -> 63.1493
// (61.31 x 1.03); ({424, 480}, 400) -> 424.36 (400 x 1.03 x 1.03: the raise capped); ({}, 300) -> 309.
double ReachLimit(const std::vector<double>& rates, double target);

// Sets each size's ReachesBitrate: Kbps <= ReachLimit of all the sizes' Kbps and target_kbps.
void MarkReaching(std::vector<MeasuredSize>& sizes, double target_kbps);

}  // namespace framefit
