// What an analysed file gives the plan for a file size.

#include "analysis/plan_facts.h"

#include <gtest/gtest.h>

#include "core/plan_error.h"

namespace framefit {
namespace {

TEST(PlanFactsTest, ReadsDurationContainerAndTracks) {
  AnalysisResult result;
  result.DurationText = "2040.000";
  result.ContainerText = "Matroska";
  result.AudioStreams = {{"128000", "MPEG Audio", "44100", "", "", ""}, {"", "AAC", "48000", "", "", ""},
                         {"448000", "AC-3", "48000", "", "", ""}, {"96000", "Opus", "48000", "", "", ""}};
  const FilePlanFacts facts = PlanFactsOf(result);
  ASSERT_TRUE(facts.Seconds);
  EXPECT_EQ(*facts.Seconds, 2.04L);
  EXPECT_EQ(facts.FileContainer, Container::Matroska);
  ASSERT_EQ(facts.AudioTracks.size(), 4u);
  EXPECT_EQ(facts.AudioTracks[0].Audio.Kbps, 128.0);
  EXPECT_EQ(facts.AudioTracks[0].Audio.Codec, AudioCodec::Mp3);
  EXPECT_EQ(facts.AudioTracks[0].Audio.SampleRate, 44100);
  EXPECT_FALSE(facts.AudioTracks[1].KnownBitrate);
  EXPECT_EQ(facts.AudioTracks[1].Audio.Codec, AudioCodec::Aac);
  EXPECT_EQ(facts.AudioTracks[2].Audio.Codec, AudioCodec::Ac3);
  EXPECT_EQ(facts.AudioTracks[3].Audio.Codec, AudioCodec::Other);

  try {
    KnownAudioTracks(facts, "give them with --audio");
    ADD_FAILURE() << "a track without a bitrate was taken";
  } catch (const PlanError& error) {
    EXPECT_STREQ(error.what(), "The bitrate of audio track 2 of the file is not known: give them with --audio.");
  }
  result.AudioStreams.erase(result.AudioStreams.begin() + 1);
  EXPECT_EQ(KnownAudioTracks(PlanFactsOf(result), "").size(), 3u);
}

TEST(PlanFactsTest, OtherContainersAndStopsGiveNothing) {
  AnalysisResult result;
  result.ContainerText = "MPEG-TS";
  EXPECT_EQ(PlanFactsOf(result).FileContainer, std::nullopt);
  EXPECT_EQ(PlanFactsOf(result).Seconds, std::nullopt);  // no duration
  result.ContainerText = "MPEG-4";
  EXPECT_EQ(PlanFactsOf(result).FileContainer, Container::Mp4);
  result.Stop = AnalysisStop::NoVideo;
  EXPECT_EQ(PlanFactsOf(result).FileContainer, std::nullopt);
}

}  // namespace
}  // namespace framefit
