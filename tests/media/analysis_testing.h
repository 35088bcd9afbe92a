#pragma once

// Analysis values for tests and fuzzers: the value of a run that stopped early, and how GoogleTest
// shows a value when a comparison fails (every field, by name).

#include <iomanip>
#include <ostream>
#include <string>
#include <utility>

#include "media/analysis_result.h"

namespace framefit {

// An analysis that stopped early holds the three texts it read and nothing else.
inline AnalysisResult StoppedAnalysis(AnalysisStop stop, std::string width_text = "", std::string height_text = "",
                                      std::string frame_rate_text = "") {
  AnalysisResult result;
  result.stop = stop;
  result.width_text = std::move(width_text);
  result.height_text = std::move(height_text);
  result.frame_rate_text = std::move(frame_rate_text);
  return result;
}

inline void PrintTo(AnalysisStop stop, std::ostream* os) {
  switch (stop) {
    case AnalysisStop::Complete: *os << "Complete"; return;
    case AnalysisStop::NameNotText: *os << "NameNotText"; return;
    case AnalysisStop::CouldNotOpen: *os << "CouldNotOpen"; return;
    case AnalysisStop::NoVideo: *os << "NoVideo"; return;
  }
  *os << "AnalysisStop(" << static_cast<int>(stop) << ")";
}

inline void PrintTo(const AnalysisResult& result, std::ostream* os) {
  *os << "{stop ";
  PrintTo(result.stop, os);
  *os << ", width \"" << result.width_text << "\", height \"" << result.height_text << "\", frame rate \""
      << result.frame_rate_text << "\", frame ratio " << std::setprecision(17) << result.frame_ratio << ", display ratio "
      << result.display_ratio << ", play time " << result.play_time_seconds << " \"" << result.play_time_text
      << "\", fills frame rate box " << result.fills_frame_rate_box << ", lines {";
  for (const std::string& line : result.summary_lines) *os << "\"" << line << "\" ";
  *os << "}}";
}

}  // namespace framefit
