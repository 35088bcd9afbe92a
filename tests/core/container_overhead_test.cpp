#include "core/container_overhead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/plan_error.h"

namespace framefit {
namespace {

TEST(ParseContainer, NamesPeopleUse) {
  const struct {
    const char* Text;
    Container FileContainer;
  } cases[] = {
      {"avi", Container::Avi},       {" AVI ", Container::Avi},       {"mkv", Container::Matroska},
      {"Matroska", Container::Matroska}, {"MP4", Container::Mp4},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseContainer(c.Text), c.FileContainer) << c.Text;
  for (Container container : {Container::Avi, Container::Matroska, Container::Mp4}) {
    EXPECT_EQ(ParseContainer(ContainerKey(container)), container);
    EXPECT_EQ(ParseContainer(ContainerName(container)), container);
  }
  for (const char* text : {"ogg", "", "m4v", "avi1"}) {
    try {
      ParseContainer(text);
      ADD_FAILURE() << text;
    } catch (const PlanError& error) {
      EXPECT_EQ(std::string(error.what()),
                "The container \"" + std::string(text) +
                    "\" is not one of AVI, Matroska or MP4: write avi, mkv or mp4.");
    }
  }
}

TEST(ParseAudioCodec, EveryKeyReadsBack) {
  for (AudioCodec codec : {AudioCodec::Mp3, AudioCodec::Mp2, AudioCodec::Ac3, AudioCodec::Eac3, AudioCodec::Aac,
                           AudioCodec::Dts, AudioCodec::Opus}) {
    EXPECT_EQ(ParseAudioCodec(AudioCodecKey(codec)), codec) << AudioCodecKey(codec);
  }
  EXPECT_EQ(ParseAudioCodec(" AC3 "), AudioCodec::Ac3);
  EXPECT_STREQ(AudioCodecKey(AudioCodec::Other), "other");
  EXPECT_STREQ(AudioCodecName(AudioCodec::Eac3), "E-AC-3");
  EXPECT_STREQ(AudioCodecName(AudioCodec::Other), "other codec");
  for (const char* text : {"wma", "", "other", "ac-3"}) {
    try {
      ParseAudioCodec(text);
      ADD_FAILURE() << text;
    } catch (const PlanError& error) {
      EXPECT_EQ(std::string(error.what()), "The audio codec \"" + std::string(text) +
                                               "\" is not one the plan counts packets of: write mp3, mp2, ac3, eac3, "
                                               "aac, dts or opus.");
    }
  }
}

TEST(AudioPacketsPerSecond, OneFrameAPacket) {
  const struct {
    AudioTrack Track;
    long double Packets;
  } cases[] = {
      {{128, AudioCodec::Mp3, 44100}, 38.28125L},
      {{128, AudioCodec::Mp3, 48000}, 41.666666666666666667L},
      {{64, AudioCodec::Mp3, 22050}, 38.28125L},  // MPEG-2 frames hold 576 samples
      {{192, AudioCodec::Ac3, 48000}, 31.25L},
      {{192, AudioCodec::Ac3, 0}, 31.25L},  // unknown rate: 48 kHz
      {{128, AudioCodec::Aac, 44100}, 43.06640625L},
      {{128, AudioCodec::Other, 8000}, 46.875L},  // unknown codec: AAC at 48 kHz
      {{224, AudioCodec::Mp2, 48000}, 41.666666666666666667L},
      {{640, AudioCodec::Eac3, 48000}, 31.25L},
      {{768, AudioCodec::Dts, 48000}, 93.75L},
      {{96, AudioCodec::Opus, 48000}, 50.0L},
  };
  for (const auto& c : cases) EXPECT_NEAR(AudioPacketsPerSecond(c.Track), c.Packets, 1e-12L) << c.Track.SampleRate;
}

// Video bytes plus overhead at kbps.
long double Total(const StreamLayout& layout, long double kbps) {
  return kbps * 125 * layout.Seconds + ContainerOverheadBytes(layout, kbps);
}

TEST(ContainerOverheadBytes, TotalGrowsWithTheBitrate) {
  // The bitrate for a size is found by halving, which needs this; checked a kbit/s at a time around
  // the AVI switch to OpenDML (about 1590 kbit/s here) and MP4's 64-bit offsets (about 6360).
  const std::vector<std::vector<AudioTrack>> audio_sets{
      {}, {{128, AudioCodec::Mp3, 44100}}, {{128, AudioCodec::Aac, 48000}, {448, AudioCodec::Ac3, 48000}}};
  std::vector<long double> bitrates;
  for (long double kbps = 1; kbps < 20000; kbps += 97) bitrates.push_back(kbps);
  for (long double center : {1590.0L, 1400.0L, 1000.0L, 6360.0L, 6300.0L, 6100.0L})
    for (long double kbps = center - 60; kbps <= center + 60; ++kbps) bitrates.push_back(kbps);
  for (Container container : {Container::Avi, Container::Matroska, Container::Mp4}) {
    for (const std::vector<AudioTrack>& audio : audio_sets) {
      const StreamLayout layout{container, 5400, 25, audio};
      for (long double kbps : bitrates) {
        EXPECT_LT(Total(layout, kbps), Total(layout, kbps + 1))
            << ContainerKey(container) << " " << audio.size() << " tracks at " << static_cast<double>(kbps);
        EXPECT_EQ(ContainerOverheadBytes(layout, kbps), std::ceil(ContainerOverheadBytes(layout, kbps)));
      }
    }
  }
}

TEST(ContainerOverheadBytes, AviPastOneGibIndexesEveryChunkTwice) {
  // 90 minutes at 25 fps without sound is 135,000 chunks. Past 1 GiB each gets an 8-byte OpenDML
  // entry besides the idx1 entries of the first RIFF, which still hold nearly all of them.
  const StreamLayout layout{Container::Avi, 5400, 25, {}};
  long double largest_jump = 0;
  long double at = 0;
  for (long double kbps = 1400; kbps < 1800; ++kbps) {
    const long double jump = ContainerOverheadBytes(layout, kbps + 1) - ContainerOverheadBytes(layout, kbps);
    if (jump > largest_jump) {
      largest_jump = jump;
      at = kbps;
    }
  }
  // (1 GiB - 1.15 MB of headers and chunk framing) / (125 * 5400) bytes per kbit/s
  EXPECT_EQ(at, 1589);
  EXPECT_GT(largest_jump, 135000 * 8 - 2000);
  EXPECT_LT(largest_jump, 135000 * 8 + 1000);
  // Within one RIFF the overhead does not depend on the bitrate at all.
  EXPECT_EQ(ContainerOverheadBytes(layout, 300), ContainerOverheadBytes(layout, 1200));
}

}  // namespace
}  // namespace framefit
