// The measuring engine's sample plan for one film, as JSON on one line, for the studies of
// scripts/study: they place their samples where the engine does instead of restating the plan.
//   sample_plan_report FILM_SECONDS FRAMES_PER_SECOND FRAME_BYTES
// FRAME_BYTES is one decoded frame's size (YUV 4:2:0: width x height x 1.5, halves rounded up).
// sample_plan_report 100 25 460800 ->
//   {"sample_count":6,"sample_seconds":2,"credits_head":0.05,"credits_tail":0.1,
//    "frames_per_sample":50,"samples":[{"start":11.083333333333332,"seconds":2},...]}
// A film shorter than MinimumFilmSeconds, or arguments that do not read, end with 2.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "measure/sample_plan.h"

namespace {

bool ReadNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace framefit;
  double film_seconds = 0, frames_per_second = 0, frame_bytes = 0;
  if (argc != 4 || !ReadNumber(argv[1], film_seconds) || !ReadNumber(argv[2], frames_per_second) ||
      !ReadNumber(argv[3], frame_bytes) || film_seconds < MinimumFilmSeconds) {
    std::fprintf(stderr, "usage: sample_plan_report FILM_SECONDS FRAMES_PER_SECOND FRAME_BYTES (a film of %g s or more)\n",
                 MinimumFilmSeconds);
    return 2;
  }
  const SamplePlan plan = PlanSamples(film_seconds, frames_per_second, static_cast<std::uint64_t>(frame_bytes));
  std::printf("{\"sample_count\":%d,\"sample_seconds\":%.17g,\"credits_head\":%.17g,\"credits_tail\":%.17g,"
              "\"frames_per_sample\":%lld,\"samples\":[",
              SampleCount, SampleSeconds, CreditsHeadFraction, CreditsTailFraction,
              static_cast<long long>(plan.FramesPerSample));
  for (std::size_t i = 0; i < plan.Samples.size(); ++i)
    std::printf("%s{\"start\":%.17g,\"seconds\":%.17g}", i == 0 ? "" : ",", plan.Samples[i].Start,
                plan.Samples[i].Seconds);
  std::printf("]}\n");
  return 0;
}
