#pragma once

// The video bitrate that makes a file come out at a target size: what is left of the target once
// the audio and the container have taken their bytes, spread over the play time.

#include <cstdint>
#include <vector>

#include "core/container_overhead.h"

namespace framefit {

struct SizePlanInputs {
  std::int64_t TargetBytes = 0;       // ParseTargetSize gives it
  long double Seconds = 0.0L;          // play time; a file's duration keeps its milliseconds
  long double FrameRate = 0.0L;       // video frames a second
  std::vector<AudioTrack> Audio;       // every audio track of the file, or as given; may be none
  Container FileContainer = Container::Avi;
};

struct SizePlan {
  std::int64_t TargetBytes = 0;
  std::int64_t VideoBitrate = 0;      // kbit/s, whole, rounded down
  std::int64_t AudioBytes = 0;        // sum over the tracks of kbit/s * 1000 / 8 * seconds, rounded up
  std::int64_t OverheadBytes = 0;     // ContainerOverheadBytes at video_bitrate
  std::int64_t PredictedBytes = 0;    // video + audio + overhead bytes; never more than target_bytes
  Container FileContainer = Container::Avi;
  long double Seconds = 0.0L;
};

// The video bitrate for a file of target_bytes:
//   video_bitrate = (target - audio - overhead) * 8 / seconds / 1000, rounded down to whole kbit/s,
// so that the file never comes out larger. The video's own bytes are video_bitrate * 1000 / 8 *
// seconds, rounded up, and predicted_bytes adds the audio and the overhead to them.
// The overhead grows a little with the video bitrate (see ContainerOverheadBytes), so the answer is
// the largest whole bitrate whose predicted total stays within the target, found by halving the
// range from 0 to (target - audio) * 8 / seconds / 1000; where the overhead is the same at that
// bitrate and the next, as nearly always, that is exactly the formula above.
// Example: dvd5 (4,700,372,992 bytes), 5400 s at 25 fps, one 192 kbit/s AC3 track, AVI ->
// 129,600,000 audio bytes, 6,049,289 bytes of overhead, and (4,700,372,992 - 129,600,000 -
// 6,049,289) * 8 / 5400 / 1000 = 6762.55, so 6,762 kbit/s; predicted 4,699,999,289 bytes.
// Throws PlanError with one of these sentences:
// - play time 0, negative or NaN: "There is no play time: give the video's play time in seconds.";
//   below 0.001 s or above 10^9 s: "The play time of <s> seconds is not one a video has: give it in
//   seconds, from 0.001 to 1,000,000,000.";
// - frame rate 0, negative, infinite or NaN: "There is no frame rate: give the video's frame rate.";
// - an audio bitrate negative, infinite or NaN: "The bitrate of audio track 2 is not a bitrate:
//   give it in kbit/s, 0 or more." (tracks count from 1);
// - a target below 0 or above MaxTargetBytes: "The target size of <n> bytes is not one a file can
//   have: give a size from 0 bytes to 1,000 TB.";
// - the audio reaching the target: "The target size is too small: the audio alone needs 84.3 MB of
//   the 80.0 MB (84,300,000 of 80,000,000 bytes).";
// - less than 1 kbit/s left for the video: "The target size is too small: the audio and the AVI
//   overhead need 79.9 MB of the 80.0 MB (79,912,345 of 80,000,000 bytes), which leaves less than
//   1 kbit/s for the video." (without audio: "the AVI overhead needs").
SizePlan PlanForTargetSize(const SizePlanInputs& inputs);

// The largest video bitrate the target bitrate box can carry: its kbit/s times 1000 must fit in
// 32 bits (BitsPerSecondFromText wraps beyond).
inline constexpr std::int64_t MaxBoxBitrateKbps = 2'147'483;

// Throws PlanError when the plan's video bitrate is above MaxBoxBitrateKbps, so that it never goes
// into the box: "The video bitrate of 13,669,862 kbit/s is more than the target bitrate box takes
// (2,147,483 kbit/s): give a smaller size or a longer play time."
void CheckBitrateFitsBox(const SizePlan& plan);

}  // namespace framefit
