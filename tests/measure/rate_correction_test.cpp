// The correction of a second pass that spent more than asked: the making's of a file, and the
// measurement's of a row on the samples.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "measure/rate_correction.h"

namespace framefit {
namespace {

struct CorrectionCase {
  RateAttempt Made;
  std::optional<RateAttempt> Before;
  long double Wanted;
  std::int64_t Expected;
  const char* Why;
};

TEST(CorrectedBitsPerSecond, FollowsTheLineThroughTwoAttemptsWhereItFallsAndElseTheProportion) {
  const std::vector<CorrectionCase> cases = {
      {{400000, 443}, std::nullopt, 400, 361173, "first attempt: in proportion"},
      {{361173, 425}, RateAttempt{400000, 443}, 400, 307246, "on the line through both"},
      // XviD shrinking far less than asked: a minute of 640x480 at 650 and 450 kbit/s made 7.0 and
      // 5.9 MB; 5.0 MB wanted lies on the line at 286 kbit/s, where the proportion says 381.
      {{450000, 5.9e6L}, RateAttempt{650000, 7.0e6L}, 5.0e6L, 286363, "the line, not the proportion"},
      {{361173, 450}, RateAttempt{400000, 443}, 400, 321042, "spent more when asked less: in proportion"},
      {{361173, 425}, RateAttempt{361173, 443}, 400, 339927, "the same bit/s before: in proportion"},
      {{400000, 401}, RateAttempt{500000, 402}, 300, 299251, "the line crosses below zero: in proportion"},
  };
  for (const CorrectionCase& c : cases) {
    EXPECT_EQ(CorrectedBitsPerSecond(c.Made, c.Before ? &*c.Before : nullptr, c.Wanted), c.Expected) << c.Why;
  }
}

struct RowCase {
  RateAttempt Made;
  std::optional<RateAttempt> Before;
  int Attempt;
  std::optional<std::int64_t> Expected;
  const char* Why;
};

// The rows of the 64-second 640x480 footage at 400 kbit/s with XviD: 304:224 spent 450 kbit/s on
// its samples, 12.5 % over, and the making brings the whole film to its target at that size.
TEST(NextRowAttempt, CorrectsARowOverItsBitrateUntilItComesWithinOrStopsMoving) {
  const std::vector<RowCase> cases = {
      {{400000, 412000}, std::nullopt, 1, std::nullopt, "3 % over is within: its answer"},
      {{400000, 388000}, std::nullopt, 1, std::nullopt, "under: its answer"},
      {{400000, 450000}, std::nullopt, 1, 355555, "12.5 % over: in proportion"},
      {{355555, 430000}, RateAttempt{400000, 450000}, 2, 288887, "still over: on the line"},
      {{288887, 430000}, RateAttempt{355555, 432000}, 3, std::nullopt, "19 % less asked, 0.5 % less made: stuck"},
      {{396000, 428000}, RateAttempt{400000, 429300}, 2, 309846, "1 % less asked, 0.3 % less made: on the line"},
      {{200000, 450000}, RateAttempt{250000, 500000}, 5, std::nullopt, "the fifth attempt is the last"},
      {{1000, 450000}, std::nullopt, 1, std::nullopt, "a correction below 1000 bit/s"},
  };
  for (const RowCase& c : cases) {
    EXPECT_EQ(NextRowAttempt(c.Made, c.Before ? &*c.Before : nullptr, c.Attempt, 400000), c.Expected) << c.Why;
  }
}

TEST(Stuck, WhenTheOutputFallsByLessThanATenthOfTheAsk) {
  EXPECT_TRUE(Stuck({300000, 441000}, {330000, 442000}));   // 9.1 % less asked, 0.2 % less made
  EXPECT_FALSE(Stuck({450000, 5.9e6L}, {650000, 7.0e6L}));  // 31 % and 16 %: XviD following weakly
  EXPECT_FALSE(Stuck({396000, 7.40e6L}, {400000, 7.42e6L}));  // 1 % and 0.27 %
  EXPECT_TRUE(Stuck({400000, 7.43e6L}, {400000, 7.42e6L}));   // asked the same, made more
}

}  // namespace
}  // namespace framefit
