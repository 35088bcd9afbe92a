// The analysis with the real media library on the committed fixtures: the value AnalyzeMedia
// gives, and what it leaves in the state and the boxes. ctest runs these with the locale
// variables emptied, the case where the environment names no UTF-8 locale.
// The expected texts are what the library (23.04, legacy mode) reports for each fixture.

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "analysis/analysis_result.h"
#include "analysis/apply_analysis.h"
#include "tests/media/analyze_into_boxes.h"
#include "media/media_library.h"
#include "analysis/summary_text.h"
#include "process/regular_file.h"
#include "startup/text_locale.h"
#include "tests/support/fixtures.h"
#include "tests/media/analysis_testing.h"

namespace framefit {
namespace {


bool LocaleVariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

struct Analysis {
  AnalysisResult Result;
  MediaState State;
  MemoryTexts Texts;
  std::string Memo() const { return Texts.ReadText(TextName::InfoMemo); }
};

// Analyses the file into a value and applies it to the boxes and state of an earlier 16:9 file.
Analysis Analyze(const std::string& path) {
  SetUpTextLocale();
  Analysis analysis;
  analysis.State = MediaState{1.5, 1.77778, "960", "640", "30", 77};
  analysis.Texts.WriteText(TextName::VideoFileEdit, path);
  analysis.Texts.WriteText(TextName::PlayTimeEdit, "77");
  analysis.Texts.WriteText(TextName::FrameRateEdit, "30");
  analysis.Texts.WriteText(TextName::InfoMemo, "Codec: earlier\r\n");
  analysis.Result = AnalyzeMedia(SystemMediaLibrary(), path);
  ApplyAnalysis(analysis.Result, analysis.State, analysis.Texts);
  return analysis;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TextLocale, FallsBackToUtf8WhenTheEnvironmentNamesNoLocale) {
  if (LocaleVariableSet("LC_ALL") || LocaleVariableSet("LC_CTYPE") || LocaleVariableSet("LANG")) {
    GTEST_SKIP() << "the environment names a locale; ctest runs this with none";
  }
  SetUpTextLocale();
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
}

struct FixtureCase {
  const char* Name;
  const char* File;
  const char* Width;
  const char* Height;
  const char* FrameRate;
  double FrameRatio;
  double DisplayRatio;
  std::int64_t Seconds;
  const char* PlayTimeEdit;
  const char* Memo;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.File; }

class RealLibraryFullRun : public testing::TestWithParam<FixtureCase> {};

TEST_P(RealLibraryFullRun, ReadsTheFile) {
  const FixtureCase& c = GetParam();
  const std::string path = test::FixturePath(c.File);
  ASSERT_TRUE(IsExistingFile(path)) << path;
  const Analysis analysis = Analyze(path);

  EXPECT_EQ(analysis.State.WidthText, c.Width);
  EXPECT_EQ(analysis.State.HeightText, c.Height);
  EXPECT_EQ(analysis.State.FrameRateText, c.FrameRate);
  EXPECT_DOUBLE_EQ(analysis.State.FrameRatio, c.FrameRatio);
  EXPECT_DOUBLE_EQ(analysis.State.DisplayRatio, c.DisplayRatio);
  EXPECT_EQ(analysis.State.PlayTimeSeconds, c.Seconds);
  EXPECT_EQ(analysis.Texts.ReadText(TextName::PlayTimeEdit), c.PlayTimeEdit);
  // Without a frame rate from the file the box keeps the earlier file's.
  EXPECT_EQ(analysis.Texts.ReadText(TextName::FrameRateEdit), *c.FrameRate != '\0' ? c.FrameRate : "30");
  EXPECT_EQ(analysis.Memo(), c.Memo);

  EXPECT_EQ(analysis.Result.Stop, AnalysisStop::Complete);
  EXPECT_EQ(analysis.Result.SummaryLines, SplitSummary(c.Memo));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealLibraryFullRun,
    testing::Values(
        FixtureCase{"XvidMp3Avi", "xvid_mp3.avi", "720", "576", "25.000", 1.25, 1.333, 2, "2",
                    "Audio Codec: MPEG-1 Audio layer 3\r\n"
                    "Audio Bitrate: 32.0 kb/s\r\n"
                    " Playtime:   00:00:02\r\n"
                    "Container: AVI\r\n"
                    "Codec: XviD\r\n"
                    "Aspect Ratio: 4:3\r\n"
                    "Width and Height:720x576\r\n"
                    "Frame: 25.000\r\n"
                    "Video Bitrate: 128 kb/s\r\n"},
        // Matroska carries no per-stream bit rate: no audio bitrate line, an empty video one.
        FixtureCase{"H264AacMkv", "h264_aac.mkv", "720", "480", "29.970", 1.5, 1.778, 1, "1",
                    "Audio Codec: AAC LC\r\n"
                    " Playtime:   00:00:01\r\n"
                    "Container: Matroska\r\n"
                    "Codec: AVC\r\n"
                    "Aspect Ratio: 16:9\r\n"
                    "Width and Height:720x480\r\n"
                    "Frame: 29.970\r\n"
                    "Video Bitrate: \r\n"},
        FixtureCase{"VideoOnlyMp4", "video_only.mp4", "320", "240", "25.000", 320.0 / 240.0, 1.333, 1, "1",
                    " Playtime:   00:00:01\r\n"
                    "Container: MPEG-4\r\n"
                    "Codec: AVC\r\n"
                    "Aspect Ratio: 4:3\r\n"
                    "Width and Height:320x240\r\n"
                    "Frame: 25.000\r\n"
                    "Video Bitrate: 117 kb/s\r\n"},
        // 400 ms: under one second gives 0 seconds, a play time all the same.
        FixtureCase{"ShortClipAvi", "short_clip.avi", "352", "288", "25.000", 352.0 / 288.0, 1.222, 0, "0",
                    " Playtime:   00:00:00\r\n"
                    "Container: AVI\r\n"
                    "Codec: XviD\r\n"
                    "Aspect Ratio: 1.222\r\n"
                    "Width and Height:352x288\r\n"
                    "Frame: 25.000\r\n"
                    "Video Bitrate: 125 kb/s\r\n"},
        // A UTF-8 name with blanks, opened while the environment names no locale.
        FixtureCase{"NonAsciiName", "Über größe clip.avi", "320", "240", "25.000", 320.0 / 240.0, 1.333, 1, "1",
                    "Audio Codec: MPEG-1 Audio layer 3\r\n"
                    "Audio Bitrate: 32.0 kb/s\r\n"
                    " Playtime:   00:00:01\r\n"
                    "Container: AVI\r\n"
                    "Codec: XviD\r\n"
                    "Aspect Ratio: 4:3\r\n"
                    "Width and Height:320x240\r\n"
                    "Frame: 25.000\r\n"
                    "Video Bitrate: 105 kb/s\r\n"},
        // A raw stream: no play time (the state's earlier 77 s is dropped and the box emptied),
        // no frame rate, no bit rate.
        FixtureCase{"RawStreamWithoutPlayTime", "no_playtime.m4v", "320", "240", "", 320.0 / 240.0, 1.333, 0, "",
                    "  Playtime: n/a\r\n"
                    "Container: MPEG-4 Visual\r\n"
                    "Codec: MPEG-4 Visual\r\n"
                    "Aspect Ratio: 4:3\r\n"
                    "Width and Height:320x240\r\n"
                    "Video Bitrate: \r\n"}),
    [](const testing::TestParamInfo<FixtureCase>& param_info) { return std::string(param_info.param.Name); });

struct EarlyStopCase {
  const char* File;
  AnalysisStop Stop;
};

void PrintTo(const EarlyStopCase& c, std::ostream* os) { *os << c.File; }

class RealLibraryEarlyStop : public testing::TestWithParam<EarlyStopCase> {};

TEST_P(RealLibraryEarlyStop, LeavesNothingToSize) {
  const Analysis analysis = Analyze(test::FixturePath(GetParam().File));
  AnalysisResult stopped = StoppedAnalysis(GetParam().Stop);
  // What the plan reads of a file without video: its audio tracks (checked above).
  stopped.DurationText = analysis.Result.DurationText;
  stopped.AudioStreams = analysis.Result.AudioStreams;
  EXPECT_EQ(analysis.Result, stopped);
  EXPECT_EQ(analysis.State.WidthText, "");
  EXPECT_EQ(analysis.State.HeightText, "");
  EXPECT_EQ(analysis.State.FrameRatio, 0.0);
  EXPECT_EQ(analysis.State.DisplayRatio, 1.77778);
  EXPECT_EQ(analysis.State.PlayTimeSeconds, 77);
  EXPECT_EQ(analysis.Texts.ReadText(TextName::PlayTimeEdit), "77");
  EXPECT_EQ(analysis.Texts.ReadText(TextName::FrameRateEdit), "30");
  EXPECT_EQ(analysis.Memo(), "");
}

// The library opens any file it can read, known format or not: only a missing file or a folder
// fails to open.
INSTANTIATE_TEST_SUITE_P(NothingToSize, RealLibraryEarlyStop,
                         testing::Values(EarlyStopCase{"audio_only.mp3", AnalysisStop::NoVideo},
                                         EarlyStopCase{"not_media.txt", AnalysisStop::NoVideo},
                                         EarlyStopCase{"no such file.avi", AnalysisStop::CouldNotOpen},
                                         EarlyStopCase{".", AnalysisStop::CouldNotOpen},
                                         EarlyStopCase{"\xff.avi", AnalysisStop::NameNotText}));

TEST(RealLibrary, TruncatedFileIsReadFromItsHeader) {
  const Analysis analysis = Analyze(test::FixturePath("truncated.avi"));
  EXPECT_EQ(analysis.Result.Stop, AnalysisStop::Complete);
  EXPECT_EQ(analysis.State.WidthText, "720");
  EXPECT_EQ(analysis.State.HeightText, "576");
  EXPECT_EQ(analysis.State.FrameRatio, 1.25);
  const std::string memo = analysis.Memo();
  EXPECT_TRUE(memo.starts_with("Audio Codec: MPEG-1 Audio layer 3\r\n")) << memo;
  EXPECT_NE(memo.find("\r\nWidth and Height:720x576\r\nFrame: 25.000\r\nVideo Bitrate: "), std::string::npos)
      << memo;
  // Read from its header, which promises the whole play time: the library says it is cut short.
  EXPECT_EQ(analysis.State.PlayTimeSeconds, 2);
  EXPECT_TRUE(analysis.Result.CutShort);
}

// A file the library reads no stream from is damaged, not a file without video: an MP4 whose list
// of streams is broken, and one cut short inside it. A whole file is not cut short.
TEST(RealLibrary, FilesWithoutReadableStreamsAreDamaged) {
  const std::string damaged_moov = test::FixturePath("damaged_moov.mp4");
  const Analysis broken_list = Analyze(damaged_moov);
  EXPECT_EQ(broken_list.Result.Stop, AnalysisStop::Damaged);
  EXPECT_EQ(broken_list.Result.Reason, "it is an MPEG-4 file whose list of streams (its moov box) cannot be read");

  // video_only.mp4 keeps its moov box at the end: the first bytes after the box's type cut it short.
  const std::string whole = ReadFileBytes(test::FixturePath("video_only.mp4"));
  const std::size_t moov = whole.find("moov");
  ASSERT_NE(moov, std::string::npos);
  const std::string cut = testing::TempDir() + "cut_in_moov.mp4";
  WriteFileBytes(cut, whole.substr(0, moov + 100));
  const Analysis cut_short = Analyze(cut);
  EXPECT_EQ(cut_short.Result.Stop, AnalysisStop::Damaged);
  EXPECT_EQ(cut_short.Result.Reason, "it is cut short, and no stream can be read from what is left");
  std::remove(cut.c_str());

  for (const char* file : {"xvid_mp3.avi", "video_only.mp4", "h264_aac.mkv"})
    EXPECT_FALSE(Analyze(test::FixturePath(file)).Result.CutShort) << file;
  EXPECT_EQ(Analyze(test::FixturePath("audio_only.mp3")).Result.Stop, AnalysisStop::NoVideo);
}

// What the plan for a file size and the numbers of the analysis read: the duration in
// milliseconds, the container, every audio stream and the video stream's numbers as the library
// states them (checked against the `mediainfo` tool's own answers).
TEST(RealLibrary, ReadsTheDurationContainerStreamsAndVideoNumbers) {
  const struct {
    const char* File;
    const char* Duration;
    const char* Container;
    std::vector<AudioStreamFacts> Audio;
    VideoStreamFacts Video;
    std::vector<SubtitleStreamFacts> Subtitles;
  } cases[] = {
      {"xvid_mp3.avi", "2040", "AVI", {{"32000", "MPEG Audio", "44100", "8150", "1", ""}},
       {"MPEG-4 Visual", "128455", "1.067", "1.333", "25", "1"}, {}},
      // Matroska states no AAC bitrate, no stream sizes and no video bitrate.
      {"h264_aac.mkv", "1522", "Matroska", {{"", "AAC", "48000", "", "1", ""}},
       {"AVC", "", "1.185", "1.778", "30000", "1001"}, {}},
      {"video_only.mp4", "1000", "MPEG-4", {}, {"AVC", "116904", "1.000", "1.333", "25", "1"}, {}},
      // Languages as the library states them; this SubRip track has no size of its own.
      {"subtitled.mkv", "1025", "Matroska", {{"32000", "MPEG Audio", "44100", "4100", "1", "de"}},
       {"MPEG-4 Visual", "169436", "1.000", "1.333", "25", "1"}, {{"UTF-8", "", "", "en"}}},
      // No video: still its track, for the plan's audio from a file.
      {"audio_only.mp3", "1541", "", {{"32000", "MPEG Audio", "44100", "6165", "1", ""}}, {}, {}},
  };
  for (const auto& c : cases) {
    const Analysis analysis = Analyze(test::FixturePath(c.File));
    EXPECT_EQ(analysis.Result.DurationText, c.Duration) << c.File;
    EXPECT_EQ(analysis.Result.ContainerText, c.Container) << c.File;
    EXPECT_EQ(analysis.Result.AudioStreams, c.Audio) << c.File;
    EXPECT_EQ(analysis.Result.Video, c.Video) << c.File;
    EXPECT_EQ(analysis.Result.SubtitleStreams, c.Subtitles) << c.File;
  }
}

TEST(RealLibrary, RunsInARowShareNothing) {
  Analysis analysis = Analyze(test::FixturePath("xvid_mp3.avi"));
  analysis.Texts.WriteText(TextName::VideoFileEdit, test::FixturePath("video_only.mp4"));
  AnalyzeFile(SystemMediaLibrary(), analysis.State, analysis.Texts);
  EXPECT_TRUE(analysis.Memo().starts_with(" Playtime:   00:00:01\r\nContainer: MPEG-4\r\n")) << analysis.Memo();
  EXPECT_EQ(analysis.Memo().find("Audio"), std::string::npos) << analysis.Memo();
}

}  // namespace
}  // namespace framefit
