#pragma once

// One pass over a video file with the media library: the first video stream's width, height,
// frame rate and aspect ratio and the file's play time, and a short summary, read into a plain
// value. The programs run it in the worker process (worker/).

#include <string>

#include "analysis/analysis_result.h"
#include "media/media_library.h"

namespace framefit {

// Opens the file and reads Width, Height and FrameRate of the video stream. Without a width or a
// height, or with a height that reads 0, it stops there: NoVideo, or CouldNotOpen when the library
// could not open the file; NoVideo still reads the plan's facts below (an audio file is a track for
// the plan). Otherwise (Complete):
// - frame_ratio = width / height (720x576 -> 1.25).
// - display_ratio = the video "AspectRatio" read as a decimal, "16/9" taken as 1.77778 and "4/3" as
//   1.33333 ("2.35:1" -> 2.35, "5/4" -> 5); without one, display_ratio = frame_ratio.
// - play_time_text = the general "PlayTime" in whole seconds ("5400999.5" ms -> "5400", "999" ->
//   "0", none -> empty) and play_time_seconds the same number (0 when there is none).
// - summary_lines, up to nine:
//     Audio Codec: <v>            when given
//     Audio Bitrate: <v>          "BitRate/String", else "BitRate"; when given
//      Playtime:   hh:mm:ss       hours as many as needed (90061 s -> 25:01:01); without a
//                                 play time "  Playtime: n/a"
//     Container: <v>              when given
//     Codec: <v>                  video codec, when given
//     Aspect Ratio: <v>           "16/9" shown as 16:9, "4/3" as 4:3; when given
//     Width and Height:<w>x<h>
//     Frame: <frame rate>         when given; fills_frame_rate_box is then true
//     Video Bitrate: <v>          "BitRate/String", else "Bitrate"; always, empty or not
// After the summary, for the plan for a file size and the numbers of framefit-cli's JSON, each as
// the library states it: the general Duration; for every audio stream (AudioCount, at most
// MaxAudioStreams) BitRate, Format, SamplingRate, StreamSize, Channel(s) and Language; for every
// subtitle stream (TextCount, at most MaxSubtitleStreams) Format, StreamSize, BitRate and Language;
// then the video stream's Format, BitRate, PixelAspectRatio, DisplayAspectRatio, FrameRate_Num and
// FrameRate_Den, and last the general IsTruncated: "Yes" sets cut_short (the file holds less than
// its header promises). A file without video that opened still gives its Duration, audio and
// subtitle streams: an audio file is a track for the plan. When it gives none of them and the
// general VideoCount reads 0 either, it is Damaged instead of NoVideo when the general IsTruncated
// is "Yes" (Reason "it is cut short, and no stream can be read from what is left") or else when the
// general Format is "MPEG-4" (Reason "it is an MPEG-4 file whose list of streams (its moov box)
// cannot be read"), asked in that order and only as far as needed.
// A path that is not valid UTF-8 gives NameNotText without any library call, and a file whose first
// bytes are a playlist's (process/playlist.h) NotReadable with PlaylistReason, "a playlist, not a
// video file", without any either: the library would read the files and addresses it names. Each text the library
// gives is cut to its first MaxLibraryTextBytes (analysis/analysis_result.h), at a character's start.
// The library calls, in order: New, Option("Legacy", "1") (codec names need it before opening),
// Open, Option("Complete", ""), Inform, Option("Complete", "1"), Option("Inform",
// "General;Width=%Width%"), Inform, then the queries; finally Close and Delete. A file the library
// could not open goes through the same calls up to the frame size.
AnalysisResult AnalyzeMedia(MediaLibrary& library, const std::string& path);

}  // namespace framefit
