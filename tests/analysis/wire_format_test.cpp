// The messages between a program and its worker: every value arrives exactly, and a broken or
// hostile peer's bytes are refused instead of read past their end.

#include "analysis/wire_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace framefit {
namespace {

AnalysisResult FullResult() {
  AnalysisResult result;
  result.WidthText = "720";
  result.HeightText = "576";
  result.FrameRateText = "25.000";
  result.FrameRatio = 1.25;
  result.DisplayRatio = 0.1 + 0.2;  // not a short decimal: the bits must survive
  result.PlayTimeSeconds = -5400;
  result.PlayTimeText = "5400";
  result.FillsFrameRateBox = true;
  result.SummaryLines = {"Audio Codec: MPEG-1 Audio layer 3", "", "caf\xe9 \r\n\0 bytes"};
  result.DurationText = "5400000.000";
  result.ContainerText = "AVI";
  result.AudioStreams = {{"128000", "MPEG Audio", "48000", "86400000", "2", "en"}, {"", "AC-3", "", "", "6", ""}};
  result.SubtitleStreams = {{"UTF-8", "2048", "", "de"}};
  result.Video = {"AVC", "1000000", "1.067", "1.333", "30000", "1001"};
  result.CutShort = true;
  return result;
}

TEST(WireFormatTest, ValuesArriveExactly) {
  AnalysisResult stopped;
  stopped.Stop = AnalysisStop::TimedOut;
  stopped.Reason = "10 seconds";
  AnalysisResult extremes = FullResult();
  extremes.FrameRatio = std::numeric_limits<double>::denorm_min();
  extremes.DisplayRatio = -0.0;
  extremes.PlayTimeSeconds = std::numeric_limits<std::int64_t>::min();
  for (const AnalysisResult& result : {AnalysisResult{}, FullResult(), stopped, extremes}) {
    const std::optional<AnalysisResult> back = DecodeAnswer(EncodeResult(result));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, result);
    EXPECT_EQ(std::signbit(back->DisplayRatio), std::signbit(result.DisplayRatio));
  }
  EXPECT_EQ(DecodeAnswer(EncodeStarted()), std::nullopt);
  const AnalysisRequest request{std::string("/tmp/caf\xe9\0.avi", 15), 10000};
  EXPECT_EQ(DecodeRequest(EncodeRequest(request)), request);
}

TEST(WireFormatTest, BrokenMessagesAreRefused) {
  const std::string good = EncodeResult(FullResult());
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_THROW(DecodeAnswer(good.substr(0, cut)), WireError) << "cut at " << cut;
  }
  EXPECT_THROW(DecodeAnswer(good + "x"), WireError);
  EXPECT_THROW(DecodeAnswer(EncodeStarted() + "x"), WireError);
  std::string unknown_kind = good;
  unknown_kind[0] = 3;
  EXPECT_THROW(DecodeAnswer(unknown_kind), WireError);
  std::string unknown_stop = good;
  unknown_stop[1] = static_cast<char>(static_cast<int>(LastAnalysisStop) + 1);
  EXPECT_THROW(DecodeAnswer(unknown_stop), WireError);
  // The cut-short flag, before the reason's length and its 4 bytes "abcd", is 0 or 1.
  AnalysisResult with_reason = FullResult();
  with_reason.Reason = "abcd";
  std::string odd_flag = EncodeResult(with_reason);
  ASSERT_EQ(odd_flag[odd_flag.size() - 9], 1);
  odd_flag[odd_flag.size() - 9] = 2;
  EXPECT_THROW(DecodeAnswer(odd_flag), WireError);

  // A stream count beyond the limit is refused before anything is reserved.
  AnalysisResult no_lines;
  std::string huge_count = EncodeResult(no_lines);
  // The audio stream count, then the subtitle count, the video's six empty texts, the cut-short
  // flag and the empty Reason.
  const std::size_t count_at = huge_count.size() - 37;
  huge_count.replace(count_at, 4, std::string("\xff\xff\xff\x7f", 4));
  EXPECT_THROW(DecodeAnswer(huge_count), WireError);
  std::string huge_subtitles = EncodeResult(no_lines);
  huge_subtitles.replace(huge_subtitles.size() - 33, 4, std::string("\xff\xff\xff\x7f", 4));
  try {
    DecodeAnswer(huge_subtitles);
    ADD_FAILURE() << "a subtitle count beyond the limit was taken";
  } catch (const WireError& error) {
    EXPECT_STREQ(error.what(), "more subtitle streams than a file gives");
  }
}

// What one answer may hold is what a real file gives: an answer under the message size with
// millions of empty lines, or one long text, is refused before it is stored.
TEST(WireFormatTest, AnAnswerBeyondWhatAFileGivesIsRefused) {
  AnalysisResult most = FullResult();
  most.SummaryLines.assign(MaxSummaryLines, std::string(MaxResultTextBytes, 'x'));
  const std::string longest(MaxLibraryTextBytes, '1');
  most.AudioStreams.assign(MaxAudioStreams, {longest, longest, longest, longest, longest, longest});
  most.SubtitleStreams.assign(MaxSubtitleStreams, {longest, longest, longest, longest});
  most.Video = {longest, longest, longest, longest, longest, longest};
  most.Reason = std::string(MaxResultTextBytes, 'r');
  EXPECT_LE(EncodeResult(most).size(), MaxMessageBytes);
  EXPECT_EQ(DecodeAnswer(EncodeResult(most)), most);

  AnalysisResult more_lines = FullResult();
  more_lines.SummaryLines.assign(MaxSummaryLines + 1, "");
  AnalysisResult more_streams = FullResult();
  more_streams.AudioStreams.assign(MaxAudioStreams + 1, {});
  AnalysisResult more_subtitles = FullResult();
  more_subtitles.SubtitleStreams.assign(MaxSubtitleStreams + 1, {});
  AnalysisResult longer_stream_text = FullResult();
  longer_stream_text.SubtitleStreams.back().LanguageText = std::string(MaxLibraryTextBytes + 1, 'l');
  AnalysisResult longer_video_text = FullResult();
  longer_video_text.Video.FormatText = std::string(MaxLibraryTextBytes + 1, 'f');
  AnalysisResult longer_line = FullResult();
  longer_line.SummaryLines.back() = std::string(MaxResultTextBytes + 1, 'x');
  AnalysisResult longer_reason = FullResult();
  longer_reason.Reason = std::string(MaxResultTextBytes + 1, 'r');
  for (const AnalysisResult& result : {more_lines, more_streams, more_subtitles, longer_stream_text, longer_video_text, longer_line,
                                        longer_reason}) {
    EXPECT_THROW(DecodeAnswer(EncodeResult(result)), WireError);
  }

  // Four million empty lines: 16 MB of lengths, well under the old frame cap.
  AnalysisResult millions;
  millions.SummaryLines.assign(4'000'000, "");
  EXPECT_THROW(DecodeAnswer(EncodeResult(millions)), WireError);
  // A count of lines alone, with nothing after it, is refused as well, before anything is reserved.
  std::string huge_count = EncodeResult(AnalysisResult{});
  // The count, duration, container, the two stream counts, the video's six texts, the flag and the
  // reason.
  const std::size_t count_at = huge_count.size() - 49;
  huge_count.replace(count_at, 4, std::string("\xff\xff\xff\x7f", 4));
  EXPECT_THROW(DecodeAnswer(huge_count), WireError);
  EXPECT_THROW(DecodeRequest(std::string(MaxMessageBytes + 1, '\0')), WireError);
}

}  // namespace
}  // namespace framefit
