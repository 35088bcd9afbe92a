#pragma once

// The scheduler of a measurement's rows: the rounds of the search over the table
// (measure/size_search.h), each row on a thread of its own, several at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "measure_client/measure_result.h"

namespace framefit {

// Measures row number row of sizes.
using RowMeasure = std::function<MeasuredSize(std::size_t row)>;

// The memory the rows measured at once share: a row starts only while the rows running and it take
// Bytes or less together by RowBytes, or when none is running (a row too large even alone is still
// measured). Bytes 0: no bound.
struct RowBudget {
  std::uint64_t Bytes = 0;
  std::function<std::uint64_t(std::size_t row)> RowBytes;
};
// The rows measured so far, the rows planned so far, and the rows in the order of the sizes
// (nullopt: not measured yet); called one at a time.
using RowCount =
    std::function<void(std::uint32_t done, std::uint32_t total, const std::vector<std::optional<MeasuredSize>>& rows)>;

// The rows NextRowsToMeasure picks for sizes (recommended, target_kbps as it takes them), round
// after round, each round's largest first (so that the threads end a round close together) and
// planned once the round before is measured, on at most threads threads (this one among them; fewer
// when the system gives no more) and within budget, each row through measure. counted gets (0, the first round's rows) first and (done, rows planned so far)
// after each row, its total already counting the next round when that row ended its round: total
// never passes sizes.size(), done never passes total and neither goes back.
// The rows measured, in the order of sizes (nullopt: not measured). When a row throws, abort is set
// (so that the rows running stop), no row starts after it, and the first exception is thrown once
// every thread has ended.
std::vector<std::optional<MeasuredSize>> MeasureRowsOfSearch(const std::vector<FrameSize>& sizes,
                                                             std::size_t recommended, double target_kbps,
                                                             std::size_t threads, const RowBudget& budget,
                                                             const RowMeasure& measure, const RowCount& counted,
                                                             std::atomic<bool>& abort);

}  // namespace framefit
