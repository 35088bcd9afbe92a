#pragma once

#include <cstdint>
#include <string>

namespace framefit {

// The values the calculations keep between operations: the analysed file's, and the play time
// and frame rate that the quality check takes from the boxes while the file gave none (see
// EvaluateQuality). A ratio of 0.0, an empty text or a play time of 0 means there is no value.
struct MediaState {
  double FrameRatio = 0.0;    // stored width / stored height
  double DisplayRatio = 0.0;  // width / height as shown
  std::string WidthText;
  std::string HeightText;
  std::string FrameRateText;
  std::int64_t PlayTimeSeconds = 0;
};

}  // namespace framefit
