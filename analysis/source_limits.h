#pragma once

// What an analysed file gives to compare an answer with (core/source_notes.h).

#include "analysis/analysis_result.h"
#include "core/source_notes.h"

namespace framefit {

// The stored picture, its width and height as TextToInt reads them, and the video stream's
// "BitRate" in bit/s when it is a plain decimal (its whole part), 0 otherwise; {} for an analysis
// that is not Complete. {"720", "576", BitRate "1000000"} -> {720x576, 1000000}; BitRate "" -> 0.
SourceLimits SourceLimitsOf(const AnalysisResult& result);

}  // namespace framefit
