#pragma once

// The table of candidate sizes around the recommended one (--sizes), after the recommendation;
// with a measurement (cli/measure.h) it shows each measured row's SSIM, PSNR and kbit/s too.

#include <vector>

#include "cli/capability.h"
#include "core/size_table.h"

namespace framefit {

struct SizesOptions {
  bool Sizes = false;  // --sizes: the table of candidate sizes
};

struct SizesOutcome {
  std::vector<SizeCandidate> Sizes;  // with --sizes or --measure, once made
};

const Capability& SizesCapability();

// The table for the recommendation just made into outcome.Sizes, or outcome.Failure ("no table")
// when there is none: without a recommended size, or without a frame rate (file_mode: the file
// gives none; else give --frame-rate).
void MakeTable(const MediaState& state, Outcome& outcome, bool file_mode);

}  // namespace framefit
