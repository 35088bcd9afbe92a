#pragma once

// Where the samples of a film are taken, and how long each is: the choices of the measurement in
// one place. No media library here.

#include <cstdint>
#include <vector>

#include "measure_client/measure_wire.h"

namespace framefit {

// How many samples (SampleCount, measure_client/measure_wire.h, where the programs check the worker's
// progress against it), and how long each: 6 x 2 s, 12 s of footage (about 1/450 of a film of 90
// minutes). Against full-length two-pass encodes of real footage (docs/measure-accuracy.md, first
// clip) this picked rows within 0.0006 of the best true SSIM, with a rank correlation of 0.79 to 1.
inline constexpr double SampleSeconds = 2.0;
// Opening and closing credits: samples are spread over the play time between these fractions,
// more kept off the end, where credits run longer.
inline constexpr double CreditsHeadFraction = 0.05;
inline constexpr double CreditsTailFraction = 0.10;
// A film shorter than this is too short to sample: the span between the credits would hold less
// than 1.3 s, too few frames for a two-pass encode to find its bitrate.
inline constexpr double MinimumFilmSeconds = 1.5;
// What the plan takes from the shortest film it samples, 1.275 s: a file that gives fewer seconds
// of frames than this (it ends before its index says) leaves too few to tell the sizes apart.
inline constexpr double MinimumSampledSeconds = MinimumFilmSeconds * (1.0 - CreditsHeadFraction - CreditsTailFraction);
// The samples' frames take at most SampleDecodeBytes (measure_client/measure_wire.h) together.
// A sample whose frames are decoded again from kept packets begins at the key frame before its
// start, at most this far before it: the key-frame interval encoders make by default (10 s).
inline constexpr double MaxSampleMoveSeconds = 10.0;

struct SamplePlan {
  std::vector<MeasureSample> Samples;  // in film order, not overlapping
  std::int64_t FramesPerSample = 0;    // frames decoded from each sample's start
};

// Spreads the samples over the part of the play time between the credits, [head, tail):
// - when that span holds SampleCount samples, sample i starts at the middle of the i-th of
//   SampleCount equal parts of it, less half a sample;
// - else as many as it holds, spread the same way (at least one);
// - a span shorter than one sample gives one sample of the whole span.
// FramesPerSample = sample seconds * frames_per_second, rounded to the nearest (at least 1),
// lowered so that every frame of every sample together takes at most SampleDecodeBytes at
// frame_bytes each.
// PlanSamples(100, 25, 460800) -> 6 samples of 2 s, the first from 11.083 s (parts of 14.1667 s from 5 s),
// 50 frames each; PlanSamples(2, 25, 115200) -> one sample 0.1 s + 1.7 s, 43 frames.
// Throws nothing; the caller refuses a film shorter than MinimumFilmSeconds before.
SamplePlan PlanSamples(double film_seconds, double frames_per_second, std::uint64_t frame_bytes);

}  // namespace framefit
