#pragma once

// What-if: a stream described with --width, --height, --aspect, --frame-rate and --seconds in
// place of a file, or no stream at all (--size with --playtime and --fps, or a plan alone).

#include <optional>
#include <string>

#include "cli/capability.h"
#include "core/media_state.h"

namespace framefit {

struct StreamOptions {
  // --frame-rate given as a ratio (24000/1001) stands here as its decimal with three places, as
  // the media library writes a file's ("23.976"); any other text stays as given.
  std::optional<std::string> Width, Height, Aspect, FrameRate;
  std::optional<std::string> SecondsText;  // --seconds as given: seconds (79.5) or h:mm:ss(.fff)
  std::optional<long double> Seconds;      // what it reads as (ReadPlayTime)
  double DisplayRatio = 0.0;               // --aspect as a number, once parsed

  bool DescribesStream() const { return Width || Height || Aspect || FrameRate || SecondsText; }
};

const Capability& WhatIfCapability();

// The window's state for the described stream: its frame, display aspect (the frame's without
// --aspect), frame rate and whole seconds of play time.
MediaState DescribedStream(const StreamOptions& stream);

}  // namespace framefit
