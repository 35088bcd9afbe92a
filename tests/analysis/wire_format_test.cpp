// The messages between a program and its worker: every value arrives exactly, and a broken or
// hostile peer's bytes are refused instead of read past their end.

#include "analysis/wire_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  result.AudioStreams = {{"128000", "MPEG Audio", "48000", "86400000"}, {"", "AC-3", "", ""}};
  result.SubtitleStreams = {{"UTF-8", "61234"}, {"PGS", ""}};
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
    const AnalysisResult back = DecodeResult(EncodeResult(result));
    EXPECT_EQ(back, result);
    EXPECT_EQ(std::signbit(back.DisplayRatio), std::signbit(result.DisplayRatio));
  }
  const AnalysisRequest request{std::string("/tmp/caf\xe9\0.avi", 15), 10000};
  EXPECT_EQ(DecodeRequest(EncodeRequest(request)), request);
}

TEST(WireFormatTest, BrokenMessagesAreRefused) {
  const std::string good = EncodeResult(FullResult());
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_THROW(DecodeResult(good.substr(0, cut)), WireError) << "cut at " << cut;
  }
  EXPECT_THROW(DecodeResult(good + "x"), WireError);
  std::string unknown_stop = good;
  unknown_stop[0] = 10;
  EXPECT_THROW(DecodeResult(unknown_stop), WireError);

  // A line count that no payload of this size could hold is refused before anything is reserved.
  AnalysisResult no_lines;
  std::string huge_count = EncodeResult(no_lines);
  const std::size_t count_at = huge_count.size() - 8;  // the count, then the empty Reason's length
  huge_count.replace(count_at, 4, std::string("\xff\xff\xff\x7f", 4));
  EXPECT_THROW(DecodeResult(huge_count), WireError);
}

TEST(WireFormatTest, FramesComeOffWholeAndInOrder) {
  std::string buffer = Frame("first") + Frame("") + Frame("third");
  const std::string last_part = buffer.substr(buffer.size() - 3);
  buffer.resize(buffer.size() - 3);
  EXPECT_EQ(TakeFrame(buffer), std::optional<std::string>("first"));
  EXPECT_EQ(TakeFrame(buffer), std::optional<std::string>(""));
  EXPECT_EQ(TakeFrame(buffer), std::nullopt);  // "third" is not all there yet
  buffer += last_part;
  EXPECT_EQ(TakeFrame(buffer), std::optional<std::string>("third"));
  EXPECT_TRUE(buffer.empty());

  std::string too_long("\xff\xff\xff\xff", 4);
  EXPECT_THROW(TakeFrame(too_long), WireError);
}

}  // namespace
}  // namespace framefit
