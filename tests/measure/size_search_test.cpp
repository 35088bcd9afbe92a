// The search over the table of candidate sizes and the rule of which rows reach the bitrate, on
// made-up curves and on every-row measurements of real footage: the search must pick the row that
// measuring every row picks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "measure_client/measure_result.h"
#include "measure/best_row.h"
#include "measure/row_scheduler.h"
#include "measure/size_search.h"

namespace framefit {
namespace {

struct Row {
  double Ssim;
  double Kbps;
};

struct Search {
  std::vector<std::vector<std::size_t>> Rounds;
  std::optional<FrameSize> Best;
};

// Row i is the size (2i + 2):(2i + 2); measuring it reads the curve.
FrameSize SizeOf(std::size_t i) { return {static_cast<int>(2 * i + 2), static_cast<int>(2 * i + 2)}; }

MeasuredSize Measured(const std::vector<Row>& curve, const std::vector<FrameSize>& sizes, std::size_t i) {
  return MeasuredSize{sizes[i], curve[i].Ssim, 30.0, curve[i].Kbps, false};
}

// The search run to its end over the curve, as the engine runs it: a round measured, the next
// planned from all measured so far.
Search RunSearch(const std::vector<Row>& curve, const std::vector<FrameSize>& sizes, std::size_t recommended,
                 double target) {
  Search search;
  std::vector<std::optional<MeasuredSize>> rows(curve.size());
  for (;;) {
    const std::vector<std::size_t> next = NextRowsToMeasure(rows, recommended, target);
    if (next.empty()) break;
    EXPECT_LE(search.Rounds.size(), curve.size()) << "a search ends within one round a row";
    if (search.Rounds.size() > curve.size()) break;
    for (const std::size_t i : next) {
      EXPECT_FALSE(rows.at(i).has_value()) << "row " << i << " asked for twice";
      rows.at(i) = Measured(curve, sizes, i);
    }
    search.Rounds.push_back(next);
  }
  std::vector<MeasuredSize> measured;
  for (const auto& row : rows) {
    if (row) measured.push_back(*row);
  }
  MarkReaching(measured, target);
  search.Best = BestMeasuredSize(measured);
  return search;
}

std::optional<FrameSize> EveryRowBest(const std::vector<Row>& curve, const std::vector<FrameSize>& sizes,
                                      double target) {
  std::vector<MeasuredSize> all;
  for (std::size_t i = 0; i < curve.size(); ++i) all.push_back(Measured(curve, sizes, i));
  MarkReaching(all, target);
  return BestMeasuredSize(all);
}

std::vector<FrameSize> MadeUpSizes(std::size_t count) {
  std::vector<FrameSize> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(SizeOf(i));
  return sizes;
}

TEST(ReachLimit, RaisesTheTargetByTheSamplesCommonOvershootUpToTheTolerance) {
  EXPECT_DOUBLE_EQ(ReachLimit({280.0, 309.1}, 300.0), 309.0);           // one row below: no raise
  EXPECT_DOUBLE_EQ(ReachLimit({61.31, 62.54}, 60.0), 61.31 * 1.03);      // every row above: raised
  EXPECT_DOUBLE_EQ(ReachLimit({424.0, 480.0}, 400.0), 400.0 * 1.03 * 1.03);  // the raise capped
  EXPECT_DOUBLE_EQ(ReachLimit({300.0}, 300.0), 309.0);
  EXPECT_DOUBLE_EQ(ReachLimit({}, 300.0), 309.0);

  // Undershoot never misses; overshoot past the limit does, and it is the set's limit, not the
  // row's own.
  std::vector<MeasuredSize> sizes = {{{176, 128}, 0.88, 30, 304.9, true},
                                     {{208, 160}, 0.90, 30, 401.3, false},
                                     {{240, 176}, 0.91, 30, 418.8, true}};
  MarkReaching(sizes, 400.0);
  EXPECT_TRUE(sizes[0].ReachesBitrate);
  EXPECT_TRUE(sizes[1].ReachesBitrate);
  EXPECT_FALSE(sizes[2].ReachesBitrate);
  EXPECT_EQ(BestMeasuredSize(sizes), (FrameSize{208, 160}));

  // A tie on the samples goes to the larger size; a difference the table shows does not tie.
  const std::vector<MeasuredSize> flat_top = {{{368, 272}, 0.88963, 30, 200.4, true},
                                              {{400, 304}, 0.88960, 31, 201.0, true},
                                              {{464, 352}, 0.88940, 32, 201.2, true}};
  EXPECT_EQ(BestMeasuredSize(flat_top), (FrameSize{400, 304}));
  const std::vector<MeasuredSize> apart = {{{448, 336}, 0.9179, 33, 300.2, true}, {{464, 352}, 0.9177, 34, 300.1, true}};
  EXPECT_EQ(BestMeasuredSize(apart), (FrameSize{448, 336}));
}

// Rows measured at once share a memory budget: a row starts only while it fits beside the rows
// running, one too large for the budget runs alone, and the search measures the rows it measures
// on one thread with no budget.
TEST(MeasureRowsOfSearch, RowsRunningAtOnceKeepWithinTheBudget) {
  std::vector<Row> curve;
  for (int i = 0; i < 14; ++i) curve.push_back({0.90 + 0.005 * i, i < 9 ? 90.0 : 120.0});
  const std::vector<FrameSize> sizes = MadeUpSizes(curve.size());
  // Bytes grow with the row: rows 0-5 take 30, rows 6-11 take 60, rows 12-13 more than all of it.
  const auto bytes = [](std::size_t row) -> std::uint64_t { return row < 6 ? 30 : row < 12 ? 60 : 150; };
  std::mutex mutex;
  std::uint64_t held = 0;
  std::size_t running = 0;
  bool over = false;
  std::size_t most_at_once = 0;
  const auto measure = [&](std::size_t row) {
    {
      const std::lock_guard lock(mutex);
      held += bytes(row);
      ++running;
      most_at_once = std::max(most_at_once, running);
      if (held > 100 && running > 1) over = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard lock(mutex);
    held -= bytes(row);
    --running;
    return Measured(curve, sizes, row);
  };
  std::atomic<bool> abort{false};
  const auto bounded = MeasureRowsOfSearch(sizes, 4, 100.0, 4, RowBudget{100, bytes}, measure, {}, abort);
  EXPECT_FALSE(over) << "rows ran together beyond the budget";
  EXPECT_GE(most_at_once, 2u) << "small rows still run side by side";
  const auto alone = MeasureRowsOfSearch(sizes, 4, 100.0, 1, RowBudget{}, measure, {}, abort);
  EXPECT_EQ(bounded, alone);
  EXPECT_TRUE(bounded.back().has_value()) << "the row larger than the budget is measured, alone";
}

TEST(NextRowsToMeasure, CoarsePassFromTheRecommendedRowWithBothEnds) {
  const std::vector<std::optional<MeasuredSize>> none(23);
  EXPECT_EQ(NextRowsToMeasure(none, 6, 400.0), (std::vector<std::size_t>{0, 3, 6, 9, 12, 15, 18, 21, 22}));
  EXPECT_EQ(NextRowsToMeasure(none, 1, 400.0), (std::vector<std::size_t>{0, 1, 4, 7, 10, 13, 16, 19, 22}));
  EXPECT_EQ(NextRowsToMeasure(none, 23, 400.0), (std::vector<std::size_t>{0, 2, 5, 8, 11, 14, 17, 20, 22}));
  EXPECT_EQ(NextRowsToMeasure(std::vector<std::optional<MeasuredSize>>(2), 0, 400.0),
            (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(NextRowsToMeasure({}, 0, 400.0).empty());
}

// Made-up SSIM curves over 14 rows (recommended row 4, target 100 kbit/s): the order of the
// rounds, and the same best row as measuring every row.
TEST(NextRowsToMeasure, RefinesAroundTheBestUntilItIsFlankedAndFindsTheEveryRowBest) {
  struct Case {
    const char* Name;
    std::vector<Row> Curve;
    std::vector<std::vector<std::size_t>> Rounds;
    std::size_t Best;
  };
  const auto peak_at = [](double peak, double top) {
    std::vector<Row> curve;
    for (std::size_t i = 0; i < 14; ++i) curve.push_back({top - 0.002 * std::abs(static_cast<double>(i) - peak), 100.0});
    return curve;
  };
  // A flat top with a second summit: row 10 lies within the margin of the coarse best (7), and its
  // neighbour 11 is the best of all.
  std::vector<Row> flat_top = peak_at(7, 0.95);
  flat_top[9].Ssim = 0.9490;
  flat_top[10].Ssim = 0.9497;
  flat_top[11].Ssim = 0.9503;
  std::vector<Row> overshoot_top = peak_at(11, 0.95);
  for (std::size_t i = 6; i < 14; ++i) overshoot_top[i].Kbps = 110.0 + static_cast<double>(i);  // XviD's coarsest quantizer
  overshoot_top[0].Kbps = 70.0;  // the smallest size cannot spend the bits: it still fits
  std::vector<Row> overshoot_bottom = peak_at(13, 0.95);
  for (std::size_t i = 0; i < 5; ++i) overshoot_bottom[i].Kbps = 104.0;
  std::vector<Row> all_over = peak_at(7, 0.95);
  for (Row& row : all_over) row.Kbps = 102.5;  // the samples' common overshoot, forgiven
  all_over[7].Kbps = 106.0;  // beyond it: the peak misses, and its neighbours tie (the larger wins)
  std::vector<Row> none_reach = peak_at(7, 0.95);
  for (Row& row : none_reach) row.Kbps = 120.0;
  const Case cases[] = {
      {"one peak between coarse rows", peak_at(5.6, 0.95), {{0, 1, 4, 7, 10, 13}, {3, 5, 6, 8}}, 6},
      {"one peak on a coarse row", peak_at(7, 0.95), {{0, 1, 4, 7, 10, 13}, {6, 8}}, 7},
      {"a flat top with two summits", flat_top, {{0, 1, 4, 7, 10, 13}, {6, 8, 9, 11}, {12}}, 11},
      {"rising to the largest size", peak_at(13, 0.95), {{0, 1, 4, 7, 10, 13}, {12}}, 13},
      {"infeasible rows at the top", overshoot_top, {{0, 1, 4, 7, 10, 13}, {3, 5}, {6}}, 5},
      {"infeasible rows at the bottom", overshoot_bottom, {{0, 1, 4, 7, 10, 13}, {12}}, 13},
      {"every row a little over", all_over, {{0, 1, 4, 7, 10, 13}, {3, 5, 9, 11}, {6, 8}}, 8},
      {"no row reaches", none_reach, {{0, 1, 4, 7, 10, 13}, {2, 3, 5, 6, 8, 9, 11, 12}}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<FrameSize> sizes = MadeUpSizes(c.Curve.size());
    const Search search = RunSearch(c.Curve, sizes, 4, 100.0);
    EXPECT_EQ(search.Rounds, c.Rounds);
    EXPECT_EQ(search.Best, EveryRowBest(c.Curve, sizes, 100.0));
    EXPECT_EQ(search.Best, c.Best < sizes.size() ? std::optional<FrameSize>(sizes[c.Best]) : std::nullopt);
  }
}

// The engine's own every-row measurements of real footage (docs/measure-accuracy.md: street.avi
// and lab.mkv with XviD and x264 at two bitrates each, and the bench's two-minute 640x480 clip at
// 400 kbit/s with XviD), replayed: the search picks what every row picks, with fewer encodes.
TEST(NextRowsToMeasure, PicksTheEveryRowBestOnRealMeasurements) {
  std::ifstream file(FRAMEFIT_EVERY_ROW_MEASUREMENTS);
  ASSERT_TRUE(file) << FRAMEFIT_EVERY_ROW_MEASUREMENTS;
  const nlohmann::json cases = nlohmann::json::parse(file);
  ASSERT_EQ(cases.size(), 9u);
  std::size_t measured = 0;
  std::size_t all = 0;
  for (const nlohmann::json& c : cases) {
    const std::string name = c["clip"].get<std::string>() + " " + c["codec"].get<std::string>() + " " +
                             std::to_string(c["bitrate"].get<int>());
    SCOPED_TRACE(name);
    std::vector<Row> curve;
    std::vector<FrameSize> sizes;
    for (const nlohmann::json& row : c["rows"]) {
      sizes.push_back({row[0].get<int>(), row[1].get<int>()});
      curve.push_back({row[2].get<double>(), row[3].get<double>()});
    }
    const double target = c["bitrate"].get<double>();
    const Search search = RunSearch(curve, sizes, c["recommended"].get<std::size_t>(), target);
    ASSERT_TRUE(search.Best.has_value());
    EXPECT_EQ(search.Best, EveryRowBest(curve, sizes, target));
    std::size_t rows = 0;
    for (const auto& round : search.Rounds) rows += round.size();
    EXPECT_LT(rows, sizes.size());
    measured += rows;
    all += sizes.size();
  }
  EXPECT_LT(measured * 10, all * 6) << measured << " of " << all << " rows";
}

// Where the plain ±3 % on the samples picked wrong, the rule picks the true best row (the
// full-length encodes of docs/measure-accuracy.md); where the encoder cannot come down to the
// bitrate (the bench clip's sizes from 240:176 up), those rows still miss.
TEST(MarkReaching, TheSamplesBiasNoLongerRulesOutTheTrueBest) {
  std::ifstream file(FRAMEFIT_EVERY_ROW_MEASUREMENTS);
  const nlohmann::json cases = nlohmann::json::parse(file);
  struct Pick {
    const char* Clip;
    const char* Codec;
    double Bitrate;
    FrameSize Best;
  };
  const Pick picks[] = {{"lab.mkv", "x264", 60, {384, 288}},
                        {"lab.mkv", "xvid", 200, {384, 288}},
                        {"bench-640x480.mkv", "xvid", 400, {208, 160}}};
  for (const Pick& pick : picks) {
    SCOPED_TRACE(pick.Clip);
    for (const nlohmann::json& c : cases) {
      if (c["clip"] != pick.Clip || c["codec"] != pick.Codec || c["bitrate"].get<double>() != pick.Bitrate) continue;
      std::vector<MeasuredSize> sizes;
      for (const nlohmann::json& row : c["rows"])
        sizes.push_back({{row[0].get<int>(), row[1].get<int>()}, row[2].get<double>(), 30, row[3].get<double>(), false});
      MarkReaching(sizes, pick.Bitrate);
      EXPECT_EQ(BestMeasuredSize(sizes), pick.Best);
      if (pick.Best == FrameSize{208, 160}) {
        for (const MeasuredSize& size : sizes) EXPECT_EQ(size.ReachesBitrate, size.Size.Height <= 160) << size.Size.Height;
      }
    }
  }
}

}  // namespace
}  // namespace framefit
