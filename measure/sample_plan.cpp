/*
 * Spreads the samples evenly between the credits, then caps the frames per sample so that all
 * samples together fit the decode memory.
 */
#include "measure/sample_plan.h"

#include <algorithm>
#include <cmath>

namespace framefit {

SamplePlan PlanSamples(double film_seconds, double frames_per_second, std::uint64_t frame_bytes) {
  const double head = film_seconds * CreditsHeadFraction;
  const double span = film_seconds * (1.0 - CreditsTailFraction) - head;
  SamplePlan plan;
  double seconds = SampleSeconds;
  int count = static_cast<int>(std::min<double>(SampleCount, std::floor(span / SampleSeconds)));
  if (count < 1) {
    count = 1;
    // With too little time for one full sample, the only sample is the whole span: a 2 s film
    // gives one 1.7 s sample from 0.1 s.
    seconds = span;
  }
  const double part = span / count;
  for (int i = 0; i < count; ++i) plan.Samples.push_back({head + part * (i + 0.5) - seconds / 2.0, seconds});
  // The byte budget is shared among the samples; a frame_bytes of 0 counts as 1, so this never
  // divides by zero.
  const std::uint64_t frames_fit = SampleDecodeBytes / std::max<std::uint64_t>(frame_bytes, 1) / static_cast<std::uint64_t>(count);
  const double wanted = std::round(seconds * frames_per_second);
  plan.FramesPerSample = std::max<std::int64_t>(1, std::min<std::int64_t>(static_cast<std::int64_t>(wanted),
                                                                           static_cast<std::int64_t>(frames_fit)));
  return plan;
}

}  // namespace framefit
