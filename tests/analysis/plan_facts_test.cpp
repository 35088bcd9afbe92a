// What an analysed file gives the plan for a file size.

#include "analysis/plan_facts.h"

#include <gtest/gtest.h>

#include "core/plan_error.h"

namespace framefit {
namespace {

// DurationText "2040.000" is taken as milliseconds: 2040 / 1000 gives 2.04 seconds.
TEST(PlanFactsTest, ReadsDurationContainerAndTracks) {
  AnalysisResult result;
  result.DurationText = "2040.000";
  result.ContainerText = "Matroska";
  // Each audio stream gives a bitrate in bit/s ("128000" is 128 kbit/s), a format and a sample
  // rate. "MPEG Audio" maps to Mp3, "AAC" to Aac and "AC-3" to Ac3, and any other format, such as
  // "Vorbis", maps to Other.
  result.AudioStreams = {{"128000", "MPEG Audio", "44100", "", "", ""}, {"", "AAC", "48000", "", "", ""},
                         {"448000", "AC-3", "48000", "", "", ""}, {"96000", "Vorbis", "48000", "", "", ""}};
  // The second text is a subtitle stream's size. PGS has none and adds nothing, so 61234 +
  // 3000000000 gives 3000061234.
  result.SubtitleStreams = {{"UTF-8", "61234", "", ""}, {"PGS", "", "", ""}, {"ASS", "3000000000", "", ""}};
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
  EXPECT_EQ(facts.SubtitleBytes, 3000061234);  // the streams of known size, past 32 bits

  // Tracks are numbered from 1, so index 1 is "track 2". The hint follows a colon, and the message
  // ends with a period.
  try {
    KnownAudioTracks(facts, "give them with --audio");
    ADD_FAILURE() << "a track without a bitrate was taken";
  } catch (const PlanError& error) {
    EXPECT_STREQ(error.what(), "The bitrate of audio track 2 of the file is not known: give them with --audio.");
  }
  // Every track without a bitrate is named at once.
  result.AudioStreams[0].BitRateText = "";
  result.AudioStreams[3].BitRateText = "";
  try {
    KnownAudioTracks(PlanFactsOf(result), "give them with --audio");
    ADD_FAILURE() << "tracks without a bitrate were taken";
  } catch (const PlanError& error) {
    EXPECT_STREQ(error.what(), "The bitrates of audio tracks 1, 2 and 4 of the file are not known: give them with --audio.");
  }
  result.AudioStreams = {{"128000", "MPEG Audio", "44100", "", "", ""}, {"448000", "AC-3", "48000", "", "", ""},
                         {"96000", "Vorbis", "48000", "", "", ""}};
  EXPECT_EQ(KnownAudioTracks(PlanFactsOf(result), "").size(), 3u);
  // When no stream has a known size, SubtitleBytes is nullopt, not 0.
  result.SubtitleStreams = {{"PGS", "", "", ""}};
  EXPECT_EQ(PlanFactsOf(result).SubtitleBytes, std::nullopt);
}

// Turns the PlanError from AudioFileTracks into its text, or into "no error" when nothing is
// thrown, so the cases below compare strings.
std::string AudioFileError(const AnalysisResult& result) {
  try {
    AudioFileTracks(result, "a.mka", "give it with --audio");
  } catch (const PlanError& error) {
    return error.what();
  }
  return "no error";
}

// For an audio file the fourth text is the stream's size in bytes. The second stream has no
// bitrate, yet it is taken because its size is known. 5000000000 needs more than 32 bits.
TEST(PlanFactsTest, AudioFileTracksTakeTheirSizes) {
  AnalysisResult result;
  result.Stop = AnalysisStop::NoVideo;  // an audio file
  result.AudioStreams = {{"128000", "MPEG Audio", "44100", "86400000", "2", ""}, {"", "E-AC-3", "48000", "5000000000", "6", ""}};
  const std::vector<AudioTrack> tracks = AudioFileTracks(result, "a.mka", "");
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].StreamBytes, 86400000);
  EXPECT_EQ(tracks[0].Codec, AudioCodec::Mp3);
  EXPECT_EQ(tracks[0].SampleRate, 44100);
  EXPECT_EQ(tracks[1].StreamBytes, 5000000000);
  EXPECT_EQ(tracks[1].Codec, AudioCodec::Eac3);

  // A missing size is named by stream number and by the quoted file name.
  result.AudioStreams[1].StreamSizeText = "";
  EXPECT_EQ(AudioFileError(result), "The size of audio stream 2 in \"a.mka\" is not known: give it with --audio.");
  result.AudioStreams.clear();
  EXPECT_EQ(AudioFileError(result), "The audio file \"a.mka\" has no audio stream.");
  // Any other stop gives "could not be read:" followed by its reason. CouldNotOpen uses the
  // library message, and NotReadable uses the given text.
  result.Stop = AnalysisStop::CouldNotOpen;
  EXPECT_EQ(AudioFileError(result), "The audio file \"a.mka\" could not be read: the media library could not open it.");
  result = StoppedBeforeTheLibrary(AnalysisStop::NotReadable, "No such file or directory");
  EXPECT_EQ(AudioFileError(result), "The audio file \"a.mka\" could not be read: No such file or directory.");
}

// Only Matroska and MPEG-4 map to a Container, so "MPEG-TS" gives none. An empty DurationText
// gives no Seconds. A NoVideo stop gives no container even for "MPEG-4".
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
