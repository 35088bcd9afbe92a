#pragma once

// Black borders: the part of the frame that holds the picture, found by libavfilter's cropdetect
// over the decoded samples of the film.

#include "measure_client/measure_result.h"
#include "measure/samples.h"

namespace framefit {

// cropdetect's own threshold (24 of 255: darker is black) and 2 for its rounding, so that the
// crop's width and height come out even; it looks at every frame (skip 0) and never forgets
// (reset 0), so the crop holds every sample's picture: a bright frame anywhere keeps its part.
inline constexpr char BorderFilter[] = "cropdetect=limit=24:round=2:skip=0:reset=0";

// The crop that holds across every sample of the set, as cropdetect gives it after the last
// frame: width and height even, x and y even, inside the stored frame; the whole frame when no
// border is found or every frame is black. DisplayAspect is CroppedDisplayAspect of the frame's
// display ratio (stored width times the pixel aspect over stored height) for that crop.
// On the letterboxed fixture (320x240, a 320x180 picture between bars of 30 lines) ->
// {320, 180, 0, 30}, display aspect 1.7778; on one without borders {320, 240, 0, 0}, 1.3333.
// Throws std::runtime_error when the filter graph cannot be made.
BorderResult DetectBorders(const SampleSet& samples);

}  // namespace framefit
