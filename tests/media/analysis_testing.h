/*
 * Builds the expected value of an analysis that stopped early and teaches GoogleTest to print
 * AnalysisStop and AnalysisResult, so a failed EXPECT_EQ shows every field by name.
 * StoppedAnalysis sets only the stop and the texts read before the stop. The result printer calls
 * the stop printer first. It then writes each string in quotes, the doubles at 17 digits, and each
 * stream as a braced group.
 */
#pragma once

// Analysis values for tests and fuzzers: the value of a run that stopped early, and how GoogleTest
// shows a value when a comparison fails (every field, by name).

#include <iomanip>
#include <ostream>
#include <string>
#include <utility>

#include "analysis/analysis_result.h"

namespace framefit {

// An analysis that stopped early holds the three texts it read and nothing else.
inline AnalysisResult StoppedAnalysis(AnalysisStop stop, std::string width_text = "", std::string height_text = "",
                                      std::string frame_rate_text = "") {
  // Every other field keeps whatever AnalysisResult's default initialization gives. A test that
  // expects more, such as the streams read before a NoVideo stop, sets those fields itself.
  AnalysisResult result;
  result.Stop = stop;
  result.WidthText = std::move(width_text);
  result.HeightText = std::move(height_text);
  result.FrameRateText = std::move(frame_rate_text);
  return result;
}

// Each named enumerator returns from its own case. Only a value outside them reaches the line
// after the switch, which prints the number: a value cast from 99 prints AnalysisStop(99).
inline void PrintTo(AnalysisStop stop, std::ostream* os) {
  switch (stop) {
    case AnalysisStop::Complete: *os << "Complete"; return;
    case AnalysisStop::NameNotText: *os << "NameNotText"; return;
    case AnalysisStop::CouldNotOpen: *os << "CouldNotOpen"; return;
    case AnalysisStop::NoVideo: *os << "NoVideo"; return;
    case AnalysisStop::NotReadable: *os << "NotReadable"; return;
    case AnalysisStop::TimedOut: *os << "TimedOut"; return;
    case AnalysisStop::Crashed: *os << "Crashed"; return;
    case AnalysisStop::OutOfMemory: *os << "OutOfMemory"; return;
    case AnalysisStop::Filtered: *os << "Filtered"; return;
    case AnalysisStop::WorkerUnavailable: *os << "WorkerUnavailable"; return;
    case AnalysisStop::Killed: *os << "Killed"; return;
    case AnalysisStop::Damaged: *os << "Damaged"; return;
  }
  *os << "AnalysisStop(" << static_cast<int>(stop) << ")";
}

// Strings are quoted so that an empty text and a blank one read differently in a failure message.
// std::setprecision(17) stays on the stream for the rest of the call, so a ratio of 1.33333 is
// told apart from 1.3333333333333333. Bools print as 1 or 0 because no boolalpha is set.
inline void PrintTo(const AnalysisResult& result, std::ostream* os) {
  *os << "{stop ";
  PrintTo(result.Stop, os);
  *os << ", width \"" << result.WidthText << "\", height \"" << result.HeightText << "\", frame rate \""
      << result.FrameRateText << "\", frame ratio " << std::setprecision(17) << result.FrameRatio << ", display ratio "
      << result.DisplayRatio << ", play time " << result.PlayTimeSeconds << " \"" << result.PlayTimeText
      << "\", fills frame rate box " << result.FillsFrameRateBox << ", lines {";
  // Each summary line is quoted and followed by a space, so the number of lines and any trailing
  // blanks show.
  for (const std::string& line : result.SummaryLines) *os << "\"" << line << "\" ";
  *os << "}, duration \"" << result.DurationText << "\", container \"" << result.ContainerText << "\", audio {";
  // Each audio stream prints its bit rate, format, sampling rate, stream size, channels and
  // language in that order. A missing value shows as an empty pair of quotes.
  for (const AudioStreamFacts& s : result.AudioStreams)
    *os << "{\"" << s.BitRateText << "\" \"" << s.FormatText << "\" \"" << s.SamplingRateText << "\" \""
        << s.StreamSizeText << "\" \"" << s.ChannelsText << "\" \"" << s.LanguageText << "\"} ";
  *os << "}, subtitles {";
  for (const SubtitleStreamFacts& s : result.SubtitleStreams)
    *os << "{\"" << s.FormatText << "\" \"" << s.StreamSizeText << "\" \"" << s.BitRateText << "\" \""
        << s.LanguageText << "\"} ";
  const VideoStreamFacts& v = result.Video;
  *os << "}, video {\"" << v.FormatText << "\" \"" << v.BitRateText << "\" \"" << v.PixelAspectRatioText << "\" \""
      << v.DisplayAspectRatioText << "\" \"" << v.FrameRateNumeratorText << "\" \"" << v.FrameRateDenominatorText
      << "\"}, cut short " << result.CutShort << ", reason \"" << result.Reason << "\"}";
}

}  // namespace framefit
