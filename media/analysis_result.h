#pragma once

// What one analysis of a media file found, as a plain value: texts, numbers and an enum, no handle
// and nothing tied to the process that made it, so that it can be compared whole and carried to
// another process byte for byte. AnalyzeMedia (media/analyze_file.h) makes it; ApplyAnalysis puts
// it into MediaState and the boxes.

#include <cstdint>
#include <string>
#include <vector>

namespace framefit {

// How far an analysis got. The numbers are fixed: a value that travels keeps its meaning.
enum class AnalysisStop : std::uint8_t {
  Complete = 0,      // a frame size was read, and with it the whole summary
  NameNotText = 1,   // the path is not valid text in the current LC_CTYPE: the library was never called
  CouldNotOpen = 2,  // the library could not open the file (missing, a folder) and gave no frame size
  NoVideo = 3,       // the file opened, but without a width, without a height, or with a height that reads 0
};

// An analysis of a 720x576 4:3 AVI of 90 minutes at 25 fps gives
//   {Complete, "720", "576", "25.000", 1.25, 1.33333, 5400, "5400", true,
//    {"Audio Codec: MPEG-1 Audio layer 3", ..., " Playtime:   01:30:00", ..., "Video Bitrate: 1 000 kb/s"}};
// one of an MP3 file gives {NoVideo, "", "", "", 0.0, 0.0, 0, "", false, {}}.
struct AnalysisResult {
  AnalysisStop stop = AnalysisStop::Complete;

  // The video stream's Width, Height and FrameRate as the library gave them, also when it stopped
  // there; empty when the name was not text.
  std::string width_text;
  std::string height_text;
  std::string frame_rate_text;

  // The rest is filled only when stop is Complete, and keeps these defaults otherwise.
  double frame_ratio = 0.0;             // width / height as stored
  double display_ratio = 0.0;           // width / height as shown
  std::int64_t play_time_seconds = 0;   // 0 also without a play time
  std::string play_time_text;           // the play-time box's text: whole seconds, empty without a play time
  bool fills_frame_rate_box = false;    // the frame-rate box gets frame_rate_text (else it keeps its own)
  std::vector<std::string> summary_lines;  // the summary box's lines, without line ends

  bool operator==(const AnalysisResult&) const = default;
};

}  // namespace framefit
