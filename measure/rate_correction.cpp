/*
 * Turns a second pass that spent too much into the bit/s of the next one. NextRowAttempt first
 * accepts a row within the tolerance. NextAttempt then refuses after the last attempt, when the
 * pass is stuck, or when the correction falls below 1000 bit/s. CorrectedBitsPerSecond aims along
 * the line through two attempts, or in proportion when there is no usable line.
 */
#include "measure/rate_correction.h"

#include <cmath>

#include "measure_client/make_result.h"
#include "measure/best_row.h"

namespace framefit {

std::int64_t CorrectedBitsPerSecond(const RateAttempt& made, const RateAttempt* before, long double wanted) {
  const auto bits_per_second = static_cast<long double>(made.BitsPerSecond);
  const long double proportional = bits_per_second * wanted / made.Spent;
  // Equal Spent or equal bit/s in the two attempts would make the slope below divide by zero, so
  // those cases fall back to proportion.
  if (before == nullptr || before->Spent == made.Spent || before->BitsPerSecond == made.BitsPerSecond) return static_cast<std::int64_t>(std::floor(proportional));
  const long double slope = (before->Spent - made.Spent) / (static_cast<long double>(before->BitsPerSecond) - bits_per_second);
  // Made {361173, 425} after {400000, 443}: the slope is 18/38827, and on_line = 361173 - 25 /
  // slope ≈ 307246.
  const long double on_line = bits_per_second - (made.Spent - wanted) / slope;
  return static_cast<std::int64_t>(
      std::floor(slope > 0 && on_line > 0 && on_line < bits_per_second ? on_line : proportional));
}

bool Stuck(const RateAttempt& made, const RateAttempt& before) {
  const long double asked_fall = 1 - static_cast<long double>(made.BitsPerSecond) / before.BitsPerSecond;
  const long double made_fall = 1 - made.Spent / before.Spent;
  // An attempt not asked for less counts as stuck only when it also spent no less.
  return asked_fall > 0 ? made_fall < StuckShare * asked_fall : made_fall <= 0;
}

std::optional<std::int64_t> NextAttempt(const RateAttempt& made, const RateAttempt* before, int attempt,
                                        long double wanted) {
  if (attempt >= MaxMakeAttempts || (before != nullptr && Stuck(made, *before))) return std::nullopt;
  const std::int64_t corrected = CorrectedBitsPerSecond(made, before, wanted);
  if (corrected < 1000) return std::nullopt;
  return corrected;
}

std::optional<std::int64_t> NextRowAttempt(const RateAttempt& made, const RateAttempt* before, int attempt,
                                           std::int64_t target_bits_per_second) {
  const auto target = static_cast<long double>(target_bits_per_second);
  if (made.Spent <= target * (1 + MeasureBitrateTolerance)) return std::nullopt;
  return NextAttempt(made, before, attempt, target);
}

}  // namespace framefit
