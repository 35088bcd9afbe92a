#pragma once

// The video bitrate that makes a file come out at a target size: what is left of the target once
// the audio and the container have taken their bytes, spread over the play time.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/container_overhead.h"

namespace framefit {

// The margin framefit-cli and the dialog take off the target when none is given, in percent: the
// smallest round figure at or above the largest miss over a target of two-pass XviD and x264 on real
// footage, +1.71 % (XviD in Matroska, a street scene at 600 kbit/s; docs/container-overhead.md).
inline constexpr long double DefaultMarginPercent = 2;
// A margin above this is no margin but another target.
inline constexpr long double MaxMarginPercent = 50;

struct SizePlanInputs {
  // As AudioTrack: the five inputs every plan has, and the rest as members.
  SizePlanInputs() = default;
  SizePlanInputs(std::int64_t target_bytes, long double seconds, long double frame_rate, std::vector<AudioTrack> audio,
                 Container container)
      : TargetBytes(target_bytes), Seconds(seconds), FrameRate(frame_rate), Audio(std::move(audio)),
        FileContainer(container) {}

  std::int64_t TargetBytes = 0;       // each part's size; ParseTargetSize gives it
  long double Seconds = 0.0L;          // play time; a file's duration keeps its milliseconds
  long double FrameRate = 0.0L;       // video frames a second
  std::vector<AudioTrack> Audio;       // every audio track of the file, or as given; may be none
  Container FileContainer = Container::Avi;
  int Parts = 1;                       // files of TargetBytes each, the play time split evenly
  long double MarginPercent = 0;      // taken off each part's size before anything else
  std::int64_t ReserveBytes = 0;      // subtitles, chapters, attachments: over all parts
  bool BFrames = true;                 // as StreamLayout counts them
  Muxer FileMuxer = Muxer::Ffmpeg;
};

struct SizePlan {
  std::int64_t TargetBytes = 0;       // over all parts: Parts * each part's size
  std::int64_t VideoBitrate = 0;      // kbit/s, whole, rounded down
  std::int64_t VideoBitsPerSecond = 0;  // bit/s, whole, rounded down: VideoBitrate * 1000 to + 999
  std::int64_t AudioBytes = 0;        // sum over the tracks of kbit/s * 1000 / 8 * seconds, rounded up
  std::int64_t OverheadBytes = 0;     // ContainerOverheadBytes at video_bitrate, for every part
  std::int64_t PredictedBytes = 0;    // video + audio + overhead + reserve bytes; never more than target_bytes
  Container FileContainer = Container::Avi;
  long double Seconds = 0.0L;
  int Parts = 1;
  std::int64_t PartBytes = 0;         // each part's size as given
  long double MarginPercent = 0;
  std::int64_t MarginBytes = 0;       // over all parts
  std::int64_t ReserveBytes = 0;
};

// The video bitrate for a file of target_bytes:
//   video_bitrate = (target - audio - overhead) * 8 / seconds / 1000, rounded down to whole kbit/s,
// so that the file never comes out larger. The video's own bytes are video_bitrate * 1000 / 8 *
// seconds, rounded up, and predicted_bytes adds the audio and the overhead to them.
// The overhead grows a little with the video bitrate (see ContainerOverheadBytes), so the answer is
// the largest whole bitrate whose predicted total stays within the target, found by halving the
// range from 0 to (target - audio) * 8 / seconds / 1000; where the overhead is the same at that
// bitrate and the next, as nearly always, that is exactly the formula above.
// video_bits_per_second is the same search a bit/s at a time, for encoders that take bit/s: whole
// kbit/s alone leave up to 0.1 % of a file unused. predicted_bytes stays the one at whole kbit/s.
// Example: dvd5 (4,700,372,992 bytes), 5400 s at 25 fps, one 192 kbit/s AC3 track, AVI ->
// 129,600,000 audio bytes, 6,050,488 bytes of overhead, and (4,700,372,992 - 129,600,000 -
// 6,050,488) * 8 / 5400 / 1000 = 6762.55, so 6,762 kbit/s and 6,762,551 bit/s; predicted
// 4,700,000,488 bytes.
// With a margin, parts and a reserve, each part is planned on its own: its size less the margin
// (margin_percent of it, the bytes rounded up) and its share of the reserve (reserve / parts,
// rounded up), over seconds / parts with the same tracks, its own headers and index; the plan's
// byte counts are those of a part times the parts. Example: 2xcd80, 5400 s at 25 fps, one
// 128 kbit/s MP3 track at 44.1 kHz, AVI, 0.5 % margin, no reserve -> each part has 733,593,600
// bytes for 2700 s: 2,033 kbit/s.
// A track with StreamBytes takes those bytes (its share in each part, rounded up) and counts in the
// overhead at the bitrate they make over the play time.
// Throws PlanError with one of these sentences:
// - play time 0, negative or NaN: "There is no play time: give the video's play time in seconds.";
//   below 0.001 s or above 10^9 s: "The play time of <s> seconds is not one a video has: give it in
//   seconds, from 0.001 to 1,000,000,000.";
// - frame rate 0, negative, infinite or NaN: "There is no frame rate: give the video's frame rate.";
// - an audio bitrate negative, infinite or NaN: "The bitrate of audio track 2 is not a bitrate:
//   give it in kbit/s, 0 or more." (tracks count from 1); a size below 0: "The size of audio track
//   2 is not a size: give it in bytes, 0 or more.";
// - a target below 0 or above MaxTargetBytes: "The target size of <n> bytes is not one a file can
//   have: give a size from 0 bytes to 1,000 TB.";
// - a target of 0 bytes: "The target size is 0 bytes: give a size above 0.";
// - parts below 1 or above MaxParts: "The number of parts, 0, is not one a film is split into: give
//   1 to 99 parts."; a margin below 0, above MaxMarginPercent or NaN: "The margin of 60 % is not one
//   an encoder needs: give it in percent, from 0 to 50."; a reserve below 0 or above
//   MaxTargetBytes: "The reserve of <n> bytes is not a size: give it in bytes, 0 or more.";
// - the audio reaching the target: "The target size is too small: the audio alone needs 84.3 MB of
//   the 80.0 MB (84,300,000 of 80,000,000 bytes)." (with a reserve: "the audio and the reserve
//   need"; without audio: "the reserve alone needs");
// - less than 1 kbit/s left for the video: "The target size is too small: the audio and the AVI
//   overhead need 79.9 MB of the 80.0 MB (79,912,345 of 80,000,000 bytes), which leaves less than
//   1 kbit/s for the video." (without audio: "the AVI overhead needs"; with a reserve: "the audio,
//   the reserve and the AVI overhead need").
// Where a margin or parts apply, the figures in these sentences are each part's, and "of the 80.0 MB"
// reads "of the 79.6 MB left of each part after the 0.5 % margin" (a margin of 0: "of each part's
// 80.0 MB"; one part: "of the 79.6 MB left after the 0.5 % margin").
SizePlan PlanForTargetSize(const SizePlanInputs& inputs);

// A percentage as the plan shows it: at most two decimals, a half away from zero as FormatFixed
// rounds, trailing zeros and a bare point dropped: 0.5 -> "0.5", 1 -> "1", 0.125 -> "0.13".
std::string DecimalPercent(long double percent);

// The largest video bitrate the target bitrate box can carry: its kbit/s times 1000 must fit in
// 32 bits (BitsPerSecondFromText wraps beyond).
inline constexpr std::int64_t MaxBoxBitrateKbps = 2'147'483;

// Throws PlanError when the plan's video bitrate is above MaxBoxBitrateKbps, so that it never goes
// into the box: "The video bitrate of 13,669,862 kbit/s is more than the target bitrate box takes
// (2,147,483 kbit/s): give a smaller size or a longer play time."
void CheckBitrateFitsBox(const SizePlan& plan);

}  // namespace framefit
