/*
 * Converts timing values. Seconds from a request become a millisecond deadline capped at
 * MaxAnalysisTimeout. A duration becomes a timespec for a timed wait, and a deadline becomes words
 * for messages.
 */
#include "process/worker_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace framefit {

std::optional<std::chrono::milliseconds> DeadlineFromSeconds(double seconds) {
  if (!(seconds > 0.0)) return std::nullopt;  // also NaN
  // Rounds up, so 0.0001 s becomes 1 ms rather than 0. The cap is checked before the integer cast,
  // so infinity and huge values never reach it.
  const double milliseconds = std::ceil(seconds * 1000.0);
  if (milliseconds >= static_cast<double>(MaxAnalysisTimeout.count())) return MaxAnalysisTimeout;
  return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

timespec WaitTimespec(std::chrono::nanoseconds wait) {
  // Negative waits clamp to zero; 1.5 s gives {1, 500000000}.
  wait = std::max(wait, std::chrono::nanoseconds(0));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

std::string DeadlineText(std::chrono::milliseconds deadline) {
  const long long milliseconds = deadline.count();
  char text[48];
  if (milliseconds % 1000 == 0) {
    // Whole seconds: 1000 gives "1 second", 30000 gives "30 seconds".
    std::snprintf(text, sizeof text, "%lld second%s", milliseconds / 1000, milliseconds == 1000 ? "" : "s");
    return text;
  }
  // Every digit, without the zeros at the end: 4294967295 ms is "4294967.295", not "4.29497e+06".
  std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, milliseconds % 1000);
  std::string seconds = text;
  // 1500 prints "1.500" and is trimmed to "1.5". The fraction here is never zero, so a nonzero
  // digit always stops the trim before the point.
  seconds.erase(seconds.find_last_not_of('0') + 1);
  return seconds + " seconds";
}

}  // namespace framefit
