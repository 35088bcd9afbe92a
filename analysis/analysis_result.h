#pragma once

// What one analysis of a media file found, as a plain value: texts, numbers and enums, no handle
// and nothing tied to the process that made it, so that it can be compared whole and carried from
// the worker process byte for byte (analysis/wire_format.h). AnalyzeMedia (media/analyze_file.h)
// makes it; ApplyAnalysis (analysis/apply_analysis.h) puts it into MediaState and the boxes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace framefit {

// What one analysis may hold: more than a real file gives, so that an answer from a worker has a
// bound. AnalyzeMedia keeps to it (cutting a longer text from the library), and the wire format
// refuses an answer beyond it as broken.
inline constexpr std::size_t MaxSummaryLines = 9;  // the summary's nine kinds of line
inline constexpr std::size_t MaxAudioStreams = 64;     // more than any real file has
inline constexpr std::size_t MaxSubtitleStreams = 64;  // the same
// One text as the library gives it (each text of a stream is one); codec names and numbers are
// far shorter.
inline constexpr std::size_t MaxLibraryTextBytes = 256;
// Any text of a result: the longest, "Width and Height:<w>x<h>", holds two library texts.
inline constexpr std::size_t MaxResultTextBytes = 2 * MaxLibraryTextBytes + 32;

// How far an analysis got. The numbers are fixed: a value that travels keeps its meaning.
enum class AnalysisStop : std::uint8_t {
  Complete = 0,      // a frame size was read, and with it the whole summary
  NameNotText = 1,   // the path is not valid text in the current LC_CTYPE: the library was never called
  CouldNotOpen = 2,  // the library could not open the file (missing, a folder) and gave no frame size
  NoVideo = 3,       // the file opened, but without a width, without a height, or with a height that reads 0
  // Found before the library is asked: missing, not a regular file, no permission, a playlist.
  // Reason holds the system's own words ("No such file or directory", "Permission denied"), or
  // "a playlist, not a video file" (process/playlist.h).
  NotReadable = 4,
  // The analysis process did not answer: the library ran past the deadline (Reason: the seconds),
  // crashed (Reason: the signal, or what the process did wrong), needed more memory than the
  // limit, made a call the system-call filter forbids, or the process could not run at all
  // (Reason: why), or something outside killed it (Reason: the signal).
  TimedOut = 5,
  Crashed = 6,
  OutOfMemory = 7,
  Filtered = 8,
  WorkerUnavailable = 9,
  Killed = 10,
  // The file opened, but the library says it is broken and can read no stream from it: cut short
  // before any, or an MPEG-4 file whose list of streams cannot be read. Reason says which.
  Damaged = 11,
};
inline constexpr AnalysisStop LastAnalysisStop = AnalysisStop::Damaged;

// What the library says of one audio stream, as it says it: the plan for a file size reads the
// bitrate, and counts the packets from the format and the sampling rate.
struct AudioStreamFacts {
  std::string BitRateText;       // "BitRate", bit/s: "128000"; empty when the library knows none
  std::string FormatText;        // "Format": "MPEG Audio", "AC-3", "AAC", ...
  std::string SamplingRateText;  // "SamplingRate", Hz: "44100"
  std::string StreamSizeText;    // "StreamSize", bytes: "32640"; empty when the library knows none
  std::string ChannelsText;      // "Channel(s)": "2"
  std::string LanguageText;      // "Language": "en"; empty when the file names none
  bool operator==(const AudioStreamFacts&) const = default;
};

// What the library says of one subtitle ("Text") stream, as it says it: the plan offers the sizes
// as its reserve.
struct SubtitleStreamFacts {
  std::string FormatText;      // "Format": "UTF-8", "ASS", "PGS", ...
  std::string StreamSizeText;  // "StreamSize", bytes; empty when the library knows none
  std::string BitRateText;     // "BitRate", bit/s
  std::string LanguageText;    // "Language": "en"
  bool operator==(const SubtitleStreamFacts&) const = default;
};

// What the library says of the first video stream beyond its width, height and frame rate, as it
// says it, for framefit-cli's "media" numbers and the notes that compare an answer with the source.
struct VideoStreamFacts {
  std::string FormatText;                // "Format": "AVC", "MPEG-4 Visual", "HEVC"
  std::string BitRateText;               // "BitRate", bit/s: "1000000"; empty when the file gives none
  std::string PixelAspectRatioText;      // "PixelAspectRatio": "1.067"
  std::string DisplayAspectRatioText;    // "DisplayAspectRatio": "1.333"
  std::string FrameRateNumeratorText;    // "FrameRate_Num": "30000"; empty when the library gives no ratio
  std::string FrameRateDenominatorText;  // "FrameRate_Den": "1001"
  bool operator==(const VideoStreamFacts&) const = default;
};

// An analysis of a 720x576 4:3 AVI of 90 minutes at 25 fps gives
//   {Complete, "720", "576", "25.000", 1.25, 1.33333, 5400, "5400", true,
//    {"Audio Codec: MPEG-1 Audio layer 3", ..., " Playtime:   01:30:00", ..., "Video Bitrate: 1 000 kb/s"},
//    "5400000.000", "AVI", {{"128000", "MPEG Audio", "48000", "86400000", "2", "en"}}, {},
//    {"MPEG-4 Visual", "1000000", "1.067", "1.333", "25", "1"}, false, ""};
// one of an MP3 file gives {NoVideo, "", "", "", 0.0, 0.0, 0, "", false, {}, "2040.000", "",
//    {{"32000", "MPEG Audio", "44100", "8160", "2", ""}}, {}, {}, false, ""}: its audio is a track for the plan.
struct AnalysisResult {
  AnalysisStop Stop = AnalysisStop::Complete;

  // The video stream's Width, Height and FrameRate as the library gave them, also when it stopped
  // there; empty when the library was not reached.
  std::string WidthText;
  std::string HeightText;
  std::string FrameRateText;

  // The rest is filled only when Stop is Complete, and keeps these defaults otherwise.
  double FrameRatio = 0.0;                // width / height as stored
  double DisplayRatio = 0.0;              // width / height as shown
  std::int64_t PlayTimeSeconds = 0;       // 0 also without a play time
  std::string PlayTimeText;               // the play-time box's text: whole seconds, empty without a play time
  bool FillsFrameRateBox = false;         // the frame-rate box gets FrameRateText (else it keeps its own)
  std::vector<std::string> SummaryLines;  // the summary box's lines, without line ends
  // For the plan for a file size: the general "Duration" in milliseconds as the library gives it
  // ("2040.000"; empty without one), the general "Format" (the container: "AVI", "Matroska",
  // "MPEG-4"), and every audio and subtitle stream in the library's order. The duration and the
  // streams are also read for NoVideo when the file opened: an audio file is a track for the plan.
  std::string DurationText;
  std::string ContainerText;
  std::vector<AudioStreamFacts> AudioStreams;
  std::vector<SubtitleStreamFacts> SubtitleStreams;
  VideoStreamFacts Video;
  // The library says the file is cut short (the general "IsTruncated"): it holds less than its
  // header promises, so the play time and bitrates above are the header's, not the data's.
  bool CutShort = false;

  std::string Reason;  // the detail of a NotReadable, Damaged or worker stop, in plain words; empty otherwise

  bool operator==(const AnalysisResult&) const = default;
};

// A value that stopped before the library said anything: the boxes then stand as after a file
// the library cannot open.
inline AnalysisResult StoppedBeforeTheLibrary(AnalysisStop stop, std::string reason) {
  AnalysisResult result;
  result.Stop = stop;
  result.Reason = std::move(reason);
  return result;
}

}  // namespace framefit
