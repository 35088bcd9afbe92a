#include "core/size_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/container_overhead.h"
#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/size_math.h"
#include "core/target_size.h"

namespace framefit {
namespace {

const AudioTrack Mp3{128, AudioCodec::Mp3, 44100};
const AudioTrack Ac3{192, AudioCodec::Ac3, 48000};
const AudioTrack Aac{128, AudioCodec::Aac, 48000};

SizePlanInputs Inputs(std::int64_t target, long double seconds, Container container,
                      std::vector<AudioTrack> audio = {}, long double frame_rate = 25) {
  return SizePlanInputs{target, seconds, frame_rate, std::move(audio), container};
}

std::string ErrorOf(const SizePlanInputs& inputs) {
  try {
    PlanForTargetSize(inputs);
  } catch (const PlanError& error) {
    return error.what();
  }
  return "no error";
}

// The bytes a file of the plan's inputs would take at kbps, as the plan counts them.
long double Predicted(const SizePlanInputs& inputs, const SizePlan& plan, std::int64_t kbps) {
  const StreamLayout layout{inputs.FileContainer, inputs.Seconds, inputs.FrameRate, inputs.Audio};
  return static_cast<long double>(plan.AudioBytes) + std::ceil(kbps * 125.0L * inputs.Seconds) +
         ContainerOverheadBytes(layout, kbps);
}

TEST(PlanForTargetSize, RoundsDownToTheLastWholeKbitThatFits) {
  // Matroska's overhead does not depend on the bitrate, so the bytes of exactly 1000 kbit/s can be
  // laid on top of it: one byte less and the plan must drop to 999.
  const StreamLayout layout{Container::Matroska, 60, 25, {}};
  const auto overhead = static_cast<std::int64_t>(ContainerOverheadBytes(layout, 1000));
  const std::int64_t exact = overhead + 1000 * 125 * 60;

  SizePlan plan = PlanForTargetSize(Inputs(exact, 60, Container::Matroska));
  EXPECT_EQ(plan.VideoBitrate, 1000);
  EXPECT_EQ(plan.OverheadBytes, overhead);
  EXPECT_EQ(plan.AudioBytes, 0);
  EXPECT_EQ(plan.PredictedBytes, exact);

  EXPECT_EQ(plan.VideoBitsPerSecond, 1000000);

  plan = PlanForTargetSize(Inputs(exact - 1, 60, Container::Matroska));
  EXPECT_EQ(plan.VideoBitrate, 999);
  EXPECT_EQ(plan.PredictedBytes, exact - 7500);
  // 7,499,999 bytes for the video over 60 s: 999,999.87 bit/s.
  EXPECT_EQ(plan.VideoBitsPerSecond, 999999);
}

TEST(PlanForTargetSize, LargestBitrateWithinTheTarget) {
  // Whatever the container, audio and play time (a fraction of a second included), the plan's
  // bitrate fits and the next one does not; large targets take AVI past 1 GiB and MP4 past 4 GiB.
  for (const char* target : {"cd80", "dvd5", "dvd9", "bd25", "12 MiB"}) {
    for (Container container : {Container::Avi, Container::Matroska, Container::Mp4}) {
      for (const std::vector<AudioTrack>& audio :
           {std::vector<AudioTrack>{}, {Mp3}, {Aac, Ac3}}) {
        for (long double seconds : {60.0L, 5400.123L}) {
          const SizePlanInputs inputs = Inputs(ParseTargetSize(target), seconds, container, audio, 23.976L);
          SizePlan plan;
          try {
            plan = PlanForTargetSize(inputs);
          } catch (const PlanError&) {
            continue;  // 12 MiB cannot hold 90 minutes of sound
          }
          const std::string where = std::string(target) + " " + ContainerKey(container) + " " +
                                    std::to_string(audio.size()) + " tracks, " + std::to_string(seconds) + " s";
          EXPECT_EQ(plan.PredictedBytes, static_cast<std::int64_t>(Predicted(inputs, plan, plan.VideoBitrate)))
              << where;
          EXPECT_LE(plan.PredictedBytes, plan.TargetBytes) << where;
          EXPECT_GT(Predicted(inputs, plan, plan.VideoBitrate + 1), plan.TargetBytes) << where;
          // The same a bit/s at a time, within the kbit/s found.
          EXPECT_EQ(plan.VideoBitsPerSecond / 1000, plan.VideoBitrate) << where;
          const StreamLayout layout{container, seconds, 23.976L, audio};
          const auto at_bits = [&](std::int64_t bits) {
            return plan.AudioBytes + std::ceil(bits / 8.0L * seconds) + ContainerOverheadBytes(layout, bits / 1000.0L);
          };
          EXPECT_LE(at_bits(plan.VideoBitsPerSecond), plan.TargetBytes) << where;
          EXPECT_GT(at_bits(plan.VideoBitsPerSecond + 1), plan.TargetBytes) << where;
          EXPECT_EQ(plan.FileContainer, container);
          EXPECT_EQ(plan.Seconds, seconds);
        }
      }
    }
  }
}

TEST(PlanForTargetSize, WorkedExample) {
  // A 90-minute film with one AC3 track onto a single-layer DVD, in AVI.
  const SizePlan plan = PlanForTargetSize(Inputs(ParseTargetSize("dvd5"), 5400, Container::Avi, {Ac3}));
  EXPECT_EQ(plan.TargetBytes, 4700372992);
  EXPECT_EQ(plan.AudioBytes, 129600000);  // 192 * 1000 / 8 * 5400
  EXPECT_EQ(plan.VideoBitrate, 6762);
  EXPECT_EQ(plan.OverheadBytes, 6050488);  // past 1 GiB: OpenDML indexes besides idx1
  EXPECT_EQ(plan.PredictedBytes, plan.AudioBytes + 6762LL * 125 * 5400 + plan.OverheadBytes);
  // The formula itself, whole numbers throughout: 4,564,723,703 bytes * 8 / 5400 / 1000 = 6762.55.
  EXPECT_EQ(plan.VideoBitrate, (plan.TargetBytes - plan.AudioBytes - plan.OverheadBytes) * 8 / 5400 / 1000);
  // In bit/s: 4,564,722,504 * 8 / 5400 = 6,762,551.9.
  EXPECT_EQ(plan.VideoBitsPerSecond, 6762551);
}

TEST(PlanForTargetSize, MarginPartsAndReserveComeOffEachPart) {
  // Each part is planned as a file of its own: its size less the margin and its share of the
  // reserve, for its share of the play time, with its own headers and index.
  const std::int64_t cd80 = ParseTargetSize("cd80");
  for (Container container : {Container::Avi, Container::Matroska, Container::Mp4}) {
    SizePlanInputs inputs = Inputs(cd80, 5400, container, {Mp3, Ac3});
    inputs.Parts = 3;
    inputs.MarginPercent = 0.5L;
    inputs.ReserveBytes = 3'000'001;
    const SizePlan plan = PlanForTargetSize(inputs);
    // 0.5 % of 737,280,000 is 3,686,400; a third of the reserve rounded up is 1,000,001.
    const SizePlan one_part = PlanForTargetSize(Inputs(cd80 - 3'686'400 - 1'000'001, 1800, container, {Mp3, Ac3}));
    EXPECT_EQ(plan.VideoBitrate, one_part.VideoBitrate) << ContainerKey(container);
    EXPECT_EQ(plan.VideoBitsPerSecond, one_part.VideoBitsPerSecond) << ContainerKey(container);
    EXPECT_EQ(plan.TargetBytes, 3 * cd80);
    EXPECT_EQ(plan.PartBytes, cd80);
    EXPECT_EQ(plan.Parts, 3);
    EXPECT_EQ(plan.MarginBytes, 3 * 3'686'400);
    EXPECT_EQ(plan.ReserveBytes, 3 * 1'000'001);
    EXPECT_EQ(plan.AudioBytes, 3 * one_part.AudioBytes);
    EXPECT_EQ(plan.OverheadBytes, 3 * one_part.OverheadBytes);
    EXPECT_EQ(plan.PredictedBytes, 3 * (one_part.PredictedBytes + 1'000'001));
    EXPECT_LE(plan.PredictedBytes + plan.MarginBytes, plan.TargetBytes);
    EXPECT_EQ(plan.Seconds, 5400);
  }
  // The contract's example: 2xcd80 with 128 kbit/s MP3 in AVI and a 0.5 % margin.
  SizePlanInputs two_cds = Inputs(cd80, 5400, Container::Avi, {Mp3});
  two_cds.Parts = 2;
  two_cds.MarginPercent = 0.5L;
  EXPECT_EQ(PlanForTargetSize(two_cds).VideoBitrate, 2033);
}

TEST(PlanForTargetSize, AudioGivenInBytes) {
  // 128 kbit/s for 5400 s is 86,400,000 bytes: given so, the track plans as its bitrate does.
  AudioTrack sized = Mp3;
  sized.Kbps = 0;
  sized.StreamBytes = 86'400'000;
  for (Container container : {Container::Avi, Container::Matroska, Container::Mp4}) {
    const SizePlan by_size = PlanForTargetSize(Inputs(ParseTargetSize("dvd5"), 5400, container, {sized, Ac3}));
    const SizePlan by_rate = PlanForTargetSize(Inputs(ParseTargetSize("dvd5"), 5400, container, {Mp3, Ac3}));
    EXPECT_EQ(by_size.VideoBitsPerSecond, by_rate.VideoBitsPerSecond) << ContainerKey(container);
    EXPECT_EQ(by_size.AudioBytes, by_rate.AudioBytes);
    EXPECT_EQ(by_size.OverheadBytes, by_rate.OverheadBytes);
  }
  // An odd size split over two parts: each takes its half rounded up.
  sized.StreamBytes = 1'000'001;
  SizePlanInputs inputs = Inputs(ParseTargetSize("cd80"), 600, Container::Matroska, {sized});
  inputs.Parts = 2;
  EXPECT_EQ(PlanForTargetSize(inputs).AudioBytes, 1'000'002);
}

TEST(PlanForTargetSize, MarginPartsAndReserveInTheSentences) {
  SizePlanInputs inputs = Inputs(80'000'000, 600, Container::Avi);
  inputs.ReserveBytes = 81'000'000;
  EXPECT_EQ(ErrorOf(inputs),
            "The target size is too small: the reserve alone needs 81.0 MB of the 80.0 MB (81,000,000 of 80,000,000 "
            "bytes).");
  inputs.Audio = {{100, AudioCodec::Ac3, 48000}};  // 7,500,000 bytes
  inputs.ReserveBytes = 73'000'000;
  inputs.MarginPercent = 0.5L;
  EXPECT_EQ(ErrorOf(inputs),
            "The target size is too small: the audio and the reserve need 80.5 MB of the 79.6 MB left after the "
            "0.5 % margin (80,500,000 of 79,600,000 bytes).");
  inputs.Parts = 2;
  inputs.ReserveBytes = 152'000'000;  // 76,000,000 a part, and 3,750,000 of audio
  EXPECT_EQ(ErrorOf(inputs),
            "The target size is too small: the audio and the reserve need 79.8 MB of the 79.6 MB left of each part "
            "after the 0.5 % margin (79,750,000 of 79,600,000 bytes).");
  inputs.MarginPercent = 0;
  const std::string overhead = ErrorOf(inputs);
  EXPECT_EQ(overhead.rfind("The target size is too small: the audio, the reserve and the AVI overhead need 80.2 MB of "
                           "each part's 80.0 MB (",
                           0),
            0u)
      << overhead;
  EXPECT_NE(overhead.find("which leaves less than 1 kbit/s for the video."), std::string::npos) << overhead;
}

TEST(PlanForTargetSize, AudioBytesOfEveryTrackRoundedUp) {
  // (128 + 192) kbit/s over 100.001 s is 4,000,040 bytes exactly; 128.001 kbit/s adds 12.5 more.
  SizePlan plan = PlanForTargetSize(Inputs(100000000, 100.001L, Container::Mp4, {Mp3, Ac3}));
  EXPECT_EQ(plan.AudioBytes, 4000040);
  AudioTrack odd = Mp3;
  odd.Kbps = 128.001;
  plan = PlanForTargetSize(Inputs(100000000, 100.001L, Container::Mp4, {odd, Ac3}));
  EXPECT_EQ(plan.AudioBytes, 4000053);
}

TEST(PlanForTargetSize, TargetTooSmall) {
  // 1124 kbit/s for 600 s is 84,300,000 bytes.
  const AudioTrack loud{1124, AudioCodec::Ac3, 48000};
  EXPECT_EQ(ErrorOf(Inputs(80000000, 600, Container::Avi, {loud})),
            "The target size is too small: the audio alone needs 84.3 MB of the 80.0 MB (84,300,000 of 80,000,000 "
            "bytes).");
  EXPECT_EQ(ErrorOf(Inputs(84300000, 600, Container::Avi, {loud})),
            "The target size is too small: the audio alone needs 84.3 MB of the 84.3 MB (84,300,000 of 84,300,000 "
            "bytes).");
  // Nothing fits in 0 bytes, not even a file without audio.
  EXPECT_EQ(ErrorOf(Inputs(0, 600, Container::Avi)), "The target size is 0 bytes: give a size above 0.");
  EXPECT_EQ(ErrorOf(Inputs(0, 600, Container::Avi, {loud})), "The target size is 0 bytes: give a size above 0.");
  // Matroska, 60 s at 25 fps without audio: 890 + 1,200 of set-up + 1500 blocks of 7 bytes + 60 s of 15.5 bytes.
  EXPECT_EQ(ErrorOf(Inputs(1000, 60, Container::Matroska)),
            "The target size is too small: the Matroska overhead needs 0.0 MB of the 0.0 MB (13,520 of 1,000 bytes), "
            "which leaves less than 1 kbit/s for the video.");
  // 1 kbit/s for 60 s is 7,500 bytes: one byte short of it fails, and then it fits.
  EXPECT_EQ(ErrorOf(Inputs(13520 + 7499, 60, Container::Matroska)),
            "The target size is too small: the Matroska overhead needs 0.0 MB of the 0.0 MB (13,520 of 21,019 bytes), "
            "which leaves less than 1 kbit/s for the video.");
  EXPECT_EQ(PlanForTargetSize(Inputs(13520 + 7500, 60, Container::Matroska)).VideoBitrate, 1);
  // 128 kbit/s of AAC for 60 s is 960,000 bytes; MP4 indexes add tens of kilobytes.
  const std::string with_audio = ErrorOf(Inputs(ParseTargetSize("980 kB"), 60, Container::Mp4, {Aac}));
  EXPECT_EQ(with_audio.rfind("The target size is too small: the audio and the MP4 overhead need 1.0 MB of the 1.0 MB (",
                             0),
            0u)
      << with_audio;
}

TEST(PlanForTargetSize, InputsThatCannotBeUsed) {
  const std::int64_t dvd = ParseTargetSize("dvd5");
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double infinity = std::numeric_limits<long double>::infinity();
  for (long double seconds : {0.0L, -5.0L, nan})
    EXPECT_EQ(ErrorOf(Inputs(dvd, seconds, Container::Avi)),
              "There is no play time: give the video's play time in seconds.");
  EXPECT_EQ(ErrorOf(Inputs(dvd, 0.0004L, Container::Avi)),
            "The play time of 0.000 seconds is not one a video has: give it in seconds, from 0.001 to "
            "1,000,000,000.");
  EXPECT_EQ(ErrorOf(Inputs(dvd, infinity, Container::Avi)),
            "The play time of +Inf seconds is not one a video has: give it in seconds, from 0.001 to 1,000,000,000.");
  for (long double frame_rate : {0.0L, -25.0L, nan, infinity})
    EXPECT_EQ(ErrorOf(Inputs(dvd, 5400, Container::Avi, {}, frame_rate)),
              "There is no frame rate: give the video's frame rate.");
  AudioTrack broken = Ac3;
  broken.Kbps = -1;
  EXPECT_EQ(ErrorOf(Inputs(dvd, 5400, Container::Avi, {Mp3, broken})),
            "The bitrate of audio track 2 is not a bitrate: give it in kbit/s, 0 or more.");
  broken.Kbps = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ErrorOf(Inputs(dvd, 5400, Container::Avi, {broken})),
            "The bitrate of audio track 1 is not a bitrate: give it in kbit/s, 0 or more.");
  EXPECT_EQ(ErrorOf(Inputs(-1, 5400, Container::Avi)),
            "The target size of -1 bytes is not one a file can have: give a size from 0 bytes to 1,000 TB.");
  EXPECT_EQ(ErrorOf(Inputs(MaxTargetBytes + 1, 5400, Container::Avi)),
            "The target size of 1,000,000,000,000,001 bytes is not one a file can have: give a size from 0 bytes to "
            "1,000 TB.");
  AudioTrack sized = Ac3;
  sized.StreamBytes = -1;
  EXPECT_EQ(ErrorOf(Inputs(dvd, 5400, Container::Avi, {Mp3, sized})),
            "The size of audio track 2 is not a size: give it in bytes, 0 or more.");
  SizePlanInputs inputs = Inputs(dvd, 5400, Container::Avi);
  for (int parts : {0, -1, 100}) {
    inputs.Parts = parts;
    EXPECT_EQ(ErrorOf(inputs), "The number of parts, " + std::to_string(parts) +
                                   ", is not one a film is split into: give 1 to 99 parts.");
  }
  inputs.Parts = 1;
  for (long double margin : {-0.5L, 50.01L, nan}) {
    inputs.MarginPercent = margin;
    EXPECT_EQ(ErrorOf(inputs).rfind("The margin of ", 0), 0u);
    EXPECT_NE(ErrorOf(inputs).find(" % is not one an encoder needs: give it in percent, from 0 to 50."),
              std::string::npos);
  }
  inputs.MarginPercent = 50;
  EXPECT_EQ(PlanForTargetSize(inputs).MarginBytes, dvd / 2);
  inputs.ReserveBytes = -1;
  EXPECT_EQ(ErrorOf(inputs), "The reserve of -1 bytes is not a size: give it in bytes, 0 or more.");
}

TEST(PlanForTargetSize, ExtremeInputsStayQuick) {
  // The largest target in a millisecond, and a frame rate no camera has: a plan or a sentence, at once.
  const auto start = std::chrono::steady_clock::now();
  const SizePlan plan = PlanForTargetSize(Inputs(MaxTargetBytes, 0.001L, Container::Mp4, {Aac}));
  EXPECT_GT(plan.VideoBitrate, 7'000'000'000'000'000LL);
  EXPECT_LE(plan.PredictedBytes, MaxTargetBytes);
  EXPECT_EQ(ErrorOf(Inputs(ParseTargetSize("dvd5"), 5400, Container::Mp4, {Aac}, 1e12L)).rfind(
                "The target size is too small: the audio and the MP4 overhead need ", 0),
            0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(CheckBitrateFitsBox, TheCeilingIsTheLastBitrateTheBoxReadsWithoutWrapping) {
  EXPECT_EQ(BitsPerSecondFromText(IntToText(MaxBoxBitrateKbps)), MaxBoxBitrateKbps * 1000);
  EXPECT_LT(BitsPerSecondFromText(IntToText(MaxBoxBitrateKbps + 1)), 0);

  SizePlan plan;
  plan.VideoBitrate = MaxBoxBitrateKbps;
  EXPECT_NO_THROW(CheckBitrateFitsBox(plan));
  plan.VideoBitrate = 13'669'862;
  try {
    CheckBitrateFitsBox(plan);
    ADD_FAILURE() << "no error above the ceiling";
  } catch (const PlanError& error) {
    EXPECT_STREQ(error.what(),
                 "The video bitrate of 13,669,862 kbit/s is more than the target bitrate box takes (2,147,483 kbit/s): "
                 "give a smaller size or a longer play time.");
  }
}

}  // namespace
}  // namespace framefit
