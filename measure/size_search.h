#pragma once

// Which rows of the table of candidate sizes the measurement encodes: a search that finds the
// row measuring every row would pick, with about half the encodes. No media library here.

#include <cstddef>
#include <optional>
#include <vector>

#include "measure/best_row.h"

namespace framefit {

// The coarse pass measures every SearchStride-th row, counted from the recommended row. 3: on the
// study's every-row measurements (docs/measure-accuracy.md) a stride of 3 found the same best row
// in every case with SearchSsimMargin, 2 cost a fifth more encodes, 4 missed with the old bitrate rule.
inline constexpr std::size_t SearchStride = 3;
// A reaching row this close below the best measured SSIM has its neighbours measured too: the
// accuracy goal's 0.0005. Sample SSIM on a flat top is not smooth to that depth (street.avi,
// XviD, 200 kbit/s: 368:272 0.88963, 384:288 0.88902, 400:304 0.88960), and the margin keeps a
// second summit from hiding the first.
inline constexpr double SearchSsimMargin = 0.0005;

// The rows to measure next, as indexes into rows (the table in its order; nullopt: not measured
// yet), in ascending order; none when the search is done. recommended is the index of the row
// always measured (past the end: none); target_kbps the bitrate the rows reach or miss
// (MarkReaching over the measured rows).
// - Nothing measured yet: the coarse pass, every row i with i % SearchStride == recommended %
//   SearchStride, the first and the last row and the recommended one. 23 rows, recommended 6 ->
//   {0, 3, 6, 9, 12, 15, 18, 21, 22}.
// - Then: the unmeasured neighbours (i - 1, i + 1) of every reaching row whose SSIM is within
//   SearchSsimMargin of the best reaching row's; none when each of those is flanked by measured
//   rows or the table's ends. The SSIM over the height has one peak (often a flat top) and the
//   bitrate rule cuts it at the top or the bottom, so the best row is one of these neighbours or
//   already measured.
// - No measured row reaches: every unmeasured row (with no foothold, the every-row answer).
// Each row comes at most once over a search, so a search of n rows ends within n rounds.
std::vector<std::size_t> NextRowsToMeasure(const std::vector<std::optional<MeasuredSize>>& rows,
                                           std::size_t recommended, double target_kbps);

}  // namespace framefit
