// AnalyzeFile and the value it goes through (AnalyzeMedia, ApplyAnalysis) against a scripted
// library: the calls and their order, the early stops and why they happen, and how the library's
// texts become the value, MediaState, the boxes and the summary.

#include "analysis/apply_analysis.h"
#include "tests/media/analyze_into_boxes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "startup/text_locale.h"
#include "tests/media/analysis_testing.h"
#include "tests/media/scripted_library.h"

namespace framefit {
namespace {

// Writes to the boxes go into the library's record, so a test sees them between the calls.
class RecordedTexts final : public NamedTexts {
 public:
  // The library is held by reference, so it must outlive this object. Reads go straight to the
  // inner MemoryTexts and are not recorded.
  explicit RecordedTexts(ScriptedLibrary& library) : Library(library) {}
  std::string ReadText(TextName name) const override { return Texts.ReadText(name); }
  void WriteText(TextName name, std::string_view text) override {
    // The note has the form Name=text, for example PlayTimeEdit=5400. It lands in the same list as
    // the library calls, which is how a test checks that each box write comes after Close and
    // Delete.
    Library.Note(std::string(TextNameString(name)) + "=" + std::string(text));
    Texts.WriteText(name, text);
  }

 private:
  ScriptedLibrary& Library;
  MemoryTexts Texts;
};

// A 4:3 PAL file with every value present.
ScriptedLibrary::Answers FullAnswers() {
  // Width 720 and height 576 give a frame ratio of 720 / 576 = 1.25. PlayTime 5400000 ms gives
  // 5400 s, shown as 01:30:00. Audio stream 1 has no bit rate, stream size or language, and the
  // subtitle stream has no bit rate. Those texts are expected empty in FullResult.
  return {
      {{StreamKind::Video, "Width"}, "720"},
      {{StreamKind::Video, "Height"}, "576"},
      {{StreamKind::Video, "FrameRate"}, "25.000"},
      {{StreamKind::Video, "AspectRatio"}, "4/3"},
      {{StreamKind::Video, "AspectRatio/String"}, "4/3"},
      {{StreamKind::General, "PlayTime"}, "5400000"},
      {{StreamKind::Audio, "Codec/String"}, "MPEG-1 Audio layer 3"},
      {{StreamKind::Audio, "BitRate/String"}, "128 kb/s"},
      {{StreamKind::General, "Format"}, "AVI"},
      {{StreamKind::Video, "Codec/String"}, "XviD"},
      {{StreamKind::Video, "BitRate/String"}, "1 000 kb/s"},
      {{StreamKind::General, "Duration"}, "5400000.000"},
      {{StreamKind::General, "AudioCount"}, "2"},
      {{StreamKind::Audio, "BitRate#0"}, "128000"},
      {{StreamKind::Audio, "Format#0"}, "MPEG Audio"},
      {{StreamKind::Audio, "SamplingRate#0"}, "48000"},
      {{StreamKind::Audio, "Format#1"}, "AC-3"},  // a stream whose bitrate the library does not know
      {{StreamKind::Audio, "SamplingRate#1"}, "48000"},
      {{StreamKind::Audio, "StreamSize#0"}, "86400000"},
      {{StreamKind::Audio, "Channel(s)#0"}, "2"},
      {{StreamKind::Audio, "Language#0"}, "en"},
      {{StreamKind::Audio, "Channel(s)#1"}, "6"},
      {{StreamKind::General, "TextCount"}, "1"},
      {{StreamKind::Text, "Format#0"}, "UTF-8"},
      {{StreamKind::Text, "StreamSize#0"}, "2048"},
      {{StreamKind::Text, "Language#0"}, "de"},
      {{StreamKind::Video, "Format"}, "MPEG-4 Visual"},
      {{StreamKind::Video, "BitRate"}, "1000000"},
      {{StreamKind::Video, "PixelAspectRatio"}, "1.067"},
      {{StreamKind::Video, "DisplayAspectRatio"}, "1.333"},
      {{StreamKind::Video, "FrameRate_Num"}, "25"},
      {{StreamKind::Video, "FrameRate_Den"}, "1"},
  };
}

// answers is taken by value, so the caller's map stays unchanged. Each change adds its key or
// replaces the entry already there; for example, an empty Width replaces 720.
ScriptedLibrary::Answers With(ScriptedLibrary::Answers answers, const ScriptedLibrary::Answers& changes) {
  for (const auto& [key, value] : changes) answers[key] = value;
  return answers;
}

// The state and boxes left by an earlier file, so a test sees what a run overwrites.
struct Window {
  // These ratios, size texts and the 77 s play time differ from anything FullAnswers give, so a
  // test can tell a value a run kept from one it wrote.
  MediaState State{1.5, 1.5, "800", "600", "30", 77};
  MemoryTexts Texts;
  Window() {
    // Done in the constructor, so each test that uses a Window has the text locale set without
    // calling SetUpTextLocale itself.
    SetUpTextLocale();
    // The file name is the one the Opening list expects in its Open call. The other boxes hold an
    // earlier file's values.
    Texts.WriteText(TextName::VideoFileEdit, "/videos/clip.avi");
    Texts.WriteText(TextName::PlayTimeEdit, "77");
    Texts.WriteText(TextName::FrameRateEdit, "30");
    Texts.WriteText(TextName::InfoMemo, "Codec: earlier\r\n");
  }
  void Analyze(const ScriptedLibrary::Answers& answers) {
    // A new library for each call gives each run its own call record, so a second Analyze sees
    // none of the first run's calls. State and Texts carry over between runs.
    ScriptedLibrary library(answers);
    AnalyzeFile(library, State, Texts);
  }
  std::string Memo() const { return Texts.ReadText(TextName::InfoMemo); }
};

// Every run that gets past the file name starts with these calls, whatever Open answers. The
// width, height and frame rate are read even after Open answered 0.
const std::vector<std::string> Opening = {
    "New",      "Option Legacy=1",   "Open /videos/clip.avi",
    "Option Complete=", "Inform", "Option Complete=1",
    "Option Inform=General;Width=%Width%", "Inform", "Get Video Width",
    "Get Video Height", "Get Video FrameRate",
};

// The queries of a full run after the opening, up to Close and Delete.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  // first is taken by value and returned, so joining never changes the lists above.
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// After the summary's queries, what the plan for a file size reads: every audio and subtitle
// stream. A file without video is read for these too.
const std::vector<std::string> PlanQueries = {
    "Get General Duration",     "Get General AudioCount",   "Get Audio BitRate#0",   "Get Audio Format#0",
    "Get Audio SamplingRate#0", "Get Audio StreamSize#0",   "Get Audio Channel(s)#0", "Get Audio Language#0",
    "Get Audio BitRate#1",      "Get Audio Format#1",       "Get Audio SamplingRate#1", "Get Audio StreamSize#1",
    "Get Audio Channel(s)#1",   "Get Audio Language#1",     "Get General TextCount", "Get Text Format#0",
    "Get Text StreamSize#0",    "Get Text BitRate#0",       "Get Text Language#0",
};
// Then, for a file with video, the video stream's numbers.
const std::vector<std::string> VideoQueries = {
    "Get Video Format",         "Get Video BitRate",       "Get Video PixelAspectRatio",
    "Get Video DisplayAspectRatio", "Get Video FrameRate_Num", "Get Video FrameRate_Den",
};
// Queries starting with GetA and with Get are recorded apart, so the list also pins which form
// each read uses. IsTruncated is asked last, after every stream and the video numbers.
const std::vector<std::string> FullRunQueries =
    Joined({"GetA Video AspectRatio", "Get Video AspectRatio/String", "Get General PlayTime", "Get Audio Codec/String",
            "Get Audio BitRate/String", "Get General Format", "Get Video Codec/String", "GetA Video BitRate/String"},
           Joined(Joined(PlanQueries, VideoQueries), {"Get General IsTruncated"}));


// What FullAnswers give.
AnalysisResult FullResult() {
  // The value is initialized positionally in AnalysisResult's field order, the same order PrintTo
  // follows. The fields are: the stop, the three texts, frame ratio 1.25 (720 / 576), display
  // ratio 1.33333 for 4/3, 5400 s and its box text, the frame-rate flag, the summary lines,
  // duration, container, the streams, the video facts, not cut short, and no reason.
  return {AnalysisStop::Complete, "720", "576", "25.000", 1.25, 1.33333, 5400, "5400", true,
          {"Audio Codec: MPEG-1 Audio layer 3", "Audio Bitrate: 128 kb/s", " Playtime:   01:30:00", "Container: AVI",
           "Codec: XviD", "Aspect Ratio: 4:3", "Width and Height:720x576", "Frame: 25.000",
           "Video Bitrate: 1 000 kb/s"},
          "5400000.000",
          "AVI",
          {{"128000", "MPEG Audio", "48000", "86400000", "2", "en"}, {"", "AC-3", "48000", "", "6", ""}},
          {{"UTF-8", "2048", "", "de"}},
          {"MPEG-4 Visual", "1000000", "1.067", "1.333", "25", "1"},
          false,
          ""};
}

TEST(AnalyzeMedia, FullRunGivesEveryValue) {
  SetUpTextLocale();
  ScriptedLibrary library(FullAnswers());
  // AnalyzeMedia is called without a MediaState or boxes, so this checks the reading apart from
  // how the result is applied.
  EXPECT_EQ(AnalyzeMedia(library, "/videos/clip.avi"), FullResult());
  EXPECT_EQ(library.Calls(), Joined(Joined(Opening, FullRunQueries), {"Close", "Delete"}));
}

// The boxes are written once each, after the library is done: the value is complete by then.
TEST(AnalyzeFileCalls, FullRunMakesItsCallsThenWritesTheBoxes) {
  SetUpTextLocale();
  ScriptedLibrary library(FullAnswers());
  RecordedTexts texts(library);
  // The write goes through RecordedTexts, so it becomes the first entry of the record, ahead of
  // New.
  texts.WriteText(TextName::VideoFileEdit, "/videos/clip.avi");
  MediaState state;
  // state starts default-constructed rather than from Window, because this test checks only the
  // order of calls and writes.
  AnalyzeFile(library, state, texts);

  std::vector<std::string> expected = {"VideoFileEdit=/videos/clip.avi"};
  expected = Joined(expected, Opening);
  expected = Joined(expected, FullRunQueries);
  // The three boxes follow Close and Delete: play time first, then frame rate, and the memo last.
  // VideoFileEdit is not written again. Each memo line ends in CR LF, the last one included.
  expected = Joined(expected, {
      "Close",
      "Delete",
      "PlayTimeEdit=5400",
      "FrameRateEdit=25.000",
      "InfoMemo=Audio Codec: MPEG-1 Audio layer 3\r\nAudio Bitrate: 128 kb/s\r\n Playtime:   01:30:00\r\n"
      "Container: AVI\r\nCodec: XviD\r\nAspect Ratio: 4:3\r\nWidth and Height:720x576\r\nFrame: 25.000\r\n"
      "Video Bitrate: 1 000 kb/s\r\n",
  });
  EXPECT_EQ(library.Calls(), expected);
}

TEST(AnalyzeFileCalls, EmptyBitrateStringsAskForThePlainBitrates) {
  SetUpTextLocale();
  // Each empty string reading is followed at once by the plain one. Audio BitRate is asked right
  // after Audio BitRate/String, and GetA Video Bitrate right after GetA Video BitRate/String.
  ScriptedLibrary library(With(FullAnswers(), {{{StreamKind::Audio, "BitRate/String"}, ""},
                                               {{StreamKind::Audio, "BitRate"}, "128000"},
                                               {{StreamKind::Video, "BitRate/String"}, ""},
                                               {{StreamKind::Video, "Bitrate"}, "1000000"}}));
  MemoryTexts texts;
  texts.WriteText(TextName::VideoFileEdit, "/videos/clip.avi");
  MediaState state;
  AnalyzeFile(library, state, texts);

  EXPECT_EQ(library.Calls(), Joined(Joined(Joined(Opening, {"GetA Video AspectRatio", "Get Video AspectRatio/String",
                                               "Get General PlayTime", "Get Audio Codec/String",
                                               "Get Audio BitRate/String", "Get Audio BitRate",
                                               "Get General Format", "Get Video Codec/String",
                                               "GetA Video BitRate/String", "GetA Video Bitrate"}),
                                           Joined(Joined(PlanQueries, VideoQueries), {"Get General IsTruncated"})),
                                    {"Close", "Delete"}));
  const std::string memo = texts.ReadText(TextName::InfoMemo);
  // The fallback puts the number in as read, so the line shows 128000 and not 128 kb/s. The video
  // bitrate line stays last.
  EXPECT_NE(memo.find("Audio Bitrate: 128000\r\n"), std::string::npos) << memo;
  EXPECT_TRUE(memo.ends_with("\r\nVideo Bitrate: 1000000\r\n")) << memo;
}

// Holds one frame size that a run cannot use, what Open answers, and the stop that pair must give.
struct EarlyStopCase {
  const char* Width;
  const char* Height;
  const char* FrameRate;
  std::size_t OpenResult;  // what Open answers
  AnalysisStop Stop;
};

// Names a case in GoogleTest's output. The frame rate and the stop are left out.
void PrintTo(const EarlyStopCase& c, std::ostream* os) {
  *os << "width \"" << c.Width << "\" height \"" << c.Height << "\" open " << c.OpenResult;
}

class AnalyzeFileEarlyStop : public testing::TestWithParam<EarlyStopCase> {};

TEST_P(AnalyzeFileEarlyStop, ClosesAfterTheSizeAndWritesOnlyTheSizeTexts) {
  const EarlyStopCase& c = GetParam();
  // Only the three size texts differ from FullAnswers, so every later value would be there if the
  // run went on.
  const ScriptedLibrary::Answers answers = With(FullAnswers(), {{{StreamKind::Video, "Width"}, c.Width},
                                                                {{StreamKind::Video, "Height"}, c.Height},
                                                                {{StreamKind::Video, "FrameRate"}, c.FrameRate}});
  ScriptedLibrary library(answers, c.OpenResult);
  Window window;
  AnalyzeFile(library, window.State, window.Texts);

  // A second library with the same answers lets AnalyzeMedia run on its own. Comparing the two
  // call records shows that AnalyzeFile makes no library calls beyond AnalyzeMedia's.
  ScriptedLibrary value_library(answers, c.OpenResult);
  AnalysisResult stopped = StoppedAnalysis(c.Stop, c.Width, c.Height, c.FrameRate);
  // A file that opened without video is still read for its audio and subtitles: an audio file is a
  // track for the plan for a file size.
  const bool opened = c.Stop == AnalysisStop::NoVideo;
  if (opened) {
    // Only these three fields are filled from the streams. Everything else stays as
    // StoppedAnalysis left it.
    const AnalysisResult full = FullResult();
    stopped.DurationText = full.DurationText;
    stopped.AudioStreams = full.AudioStreams;
    stopped.SubtitleStreams = full.SubtitleStreams;
  }
  EXPECT_EQ(AnalyzeMedia(value_library, "/videos/clip.avi"), stopped);
  EXPECT_EQ(value_library.Calls(), library.Calls());

  // When Open answered 0, the run closes right after the frame rate. For NoVideo it first makes
  // the plan queries, but never the summary or video ones. It asks nothing about damage, because
  // this file has two audio streams and one subtitle stream.
  EXPECT_EQ(library.Calls(), Joined(Joined(Opening, opened ? PlanQueries : std::vector<std::string>{}), {"Close", "Delete"}));
  // The frame ratio is cleared, and the three size texts take what was read, empty or not. The
  // case with height 0 leaves width 720 and height 0.
  EXPECT_EQ(window.State.FrameRatio, 0.0);
  EXPECT_EQ(window.State.WidthText, c.Width);
  EXPECT_EQ(window.State.HeightText, c.Height);
  EXPECT_EQ(window.State.FrameRateText, c.FrameRate);
  // The display ratio, the play time and both boxes keep the earlier file's values. The memo holds
  // no line at all, not even the play-time one.
  EXPECT_EQ(window.State.DisplayRatio, 1.5);
  EXPECT_EQ(window.State.PlayTimeSeconds, 77);
  EXPECT_EQ(window.Texts.ReadText(TextName::PlayTimeEdit), "77");
  EXPECT_EQ(window.Texts.ReadText(TextName::FrameRateEdit), "30");
  EXPECT_EQ(window.Memo(), "");
}

// Height 0 and height abc count as no usable size, just as an empty height does. The case with abc
// also has no frame rate, which does not change the stop.
INSTANTIATE_TEST_SUITE_P(NoUsableSize, AnalyzeFileEarlyStop,
                         testing::Values(EarlyStopCase{"", "576", "25.000", 1, AnalysisStop::NoVideo},
                                         EarlyStopCase{"720", "", "25.000", 1, AnalysisStop::NoVideo},
                                         EarlyStopCase{"720", "0", "25.000", 1, AnalysisStop::NoVideo},
                                         EarlyStopCase{"720", "abc", "", 1, AnalysisStop::NoVideo},
                                         EarlyStopCase{"", "", "", 1, AnalysisStop::NoVideo},
                                         // Open answered 0: the same calls and the same window, another reason.
                                         EarlyStopCase{"", "", "", 0, AnalysisStop::CouldNotOpen},
                                         EarlyStopCase{"720", "0", "25.000", 0, AnalysisStop::CouldNotOpen}));

// Whether the library says the file is damaged, and what is then asked. A file that opened without
// video but with no stream at all is damaged when the library says it is cut short, or when it is
// an MPEG-4 file (whose list of streams is broken); one with any stream is a file without video.
TEST(AnalyzeMedia, DamagedFilesAreToldApart) {
  SetUpTextLocale();
  // No width, an empty audio count and a text count of 0 leave a file with no stream. No
  // per-stream query follows either count.
  const ScriptedLibrary::Answers no_streams = With(FullAnswers(), {{{StreamKind::Video, "Width"}, ""},
                                                                   {{StreamKind::General, "AudioCount"}, ""},
                                                                   {{StreamKind::General, "TextCount"}, "0"}});
  // With no stream found, the run also asks VideoCount. A count of 1 ends it as NoVideo without
  // asking IsTruncated or Format.
  const std::vector<std::string> stream_queries = {"Get General Duration", "Get General AudioCount",
                                                   "Get General TextCount", "Get General VideoCount"};
  // IsTruncated is asked before Format. Format is asked only when a Yes to IsTruncated has not
  // already given Damaged.
  const struct {
    const char* Case;
    ScriptedLibrary::Answers Answers;
    AnalysisStop Stop;
    std::string Reason;
    std::vector<std::string> Queries;  // after the opening's, before Close
  } cases[] = {
      {"cut short before any stream", With(no_streams, {{{StreamKind::General, "IsTruncated"}, "Yes"}}),
       AnalysisStop::Damaged, "it is cut short, and no stream can be read from what is left",
       Joined(stream_queries, {"Get General IsTruncated"})},
      {"an MPEG-4 file without its streams", With(no_streams, {{{StreamKind::General, "Format"}, "MPEG-4"}}),
       AnalysisStop::Damaged, "it is an MPEG-4 file whose list of streams (its moov box) cannot be read",
       Joined(stream_queries, {"Get General IsTruncated", "Get General Format"})},
      {"another format without streams", no_streams, AnalysisStop::NoVideo, "",
       Joined(stream_queries, {"Get General IsTruncated", "Get General Format"})},
      {"a video stream without a size",
       With(no_streams, {{{StreamKind::General, "Format"}, "MPEG-4"}, {{StreamKind::General, "VideoCount"}, "1"}}),
       AnalysisStop::NoVideo, "", stream_queries},
      {"an audio file cut short",
       With(FullAnswers(), {{{StreamKind::Video, "Width"}, ""}, {{StreamKind::General, "IsTruncated"}, "Yes"}}),
       AnalysisStop::NoVideo, "", PlanQueries},
  };
  for (const auto& c : cases) {
    // A fresh library for each case keeps each call record apart.
    ScriptedLibrary library(c.Answers);
    const AnalysisResult result = AnalyzeMedia(library, "/videos/clip.avi");
    EXPECT_EQ(result.Stop, c.Stop) << c.Case;
    EXPECT_EQ(result.Reason, c.Reason) << c.Case;
    EXPECT_FALSE(result.CutShort) << c.Case;  // said only of a file read whole
    EXPECT_EQ(library.Calls(), Joined(Joined(Opening, c.Queries), {"Close", "Delete"})) << c.Case;
  }

  // A file read whole from its header, though cut short: every value, and the library's word.
  ScriptedLibrary cut(With(FullAnswers(), {{{StreamKind::General, "IsTruncated"}, "Yes"}}));
  // With IsTruncated Yes on a file that gave its size, every value is read as in FullResult. Only
  // CutShort turns true, and Reason stays empty.
  AnalysisResult expected = FullResult();
  expected.CutShort = true;
  EXPECT_EQ(AnalyzeMedia(cut, "/videos/clip.avi"), expected);
}

// Only a run without a frame size asks why: a size read after Open answered 0 still gives a full run.
TEST(AnalyzeMedia, SizeAfterAFailedOpenIsAFullRun) {
  SetUpTextLocale();
  // Open answers 0 here, but the size read afterwards decides. Both the value and the calls equal
  // those of FullRunGivesEveryValue.
  ScriptedLibrary library(FullAnswers(), 0);
  EXPECT_EQ(AnalyzeMedia(library, "/videos/clip.avi"), FullResult());
  EXPECT_EQ(library.Calls(), Joined(Joined(Opening, FullRunQueries), {"Close", "Delete"}));
}

TEST(AnalyzeFileCalls, FileNameThatIsNotTextCallsNothing) {
  SetUpTextLocale();
  ScriptedLibrary library(FullAnswers());
  Window window;
  // This name is not taken as text, so the run stops before New and the record stays empty.
  window.Texts.WriteText(TextName::VideoFileEdit, "/videos/\xff.avi");
  AnalyzeFile(library, window.State, window.Texts);

  EXPECT_TRUE(library.Calls().empty());
  // Even with no call made, the frame ratio and the three size texts are cleared. PlayTimeSeconds
  // stays 77, and the memo is emptied.
  EXPECT_EQ(window.State.FrameRatio, 0.0);
  EXPECT_EQ(window.State.WidthText, "");
  EXPECT_EQ(window.State.HeightText, "");
  EXPECT_EQ(window.State.FrameRateText, "");
  EXPECT_EQ(window.State.PlayTimeSeconds, 77);
  EXPECT_EQ(window.Memo(), "");

  // AnalyzeMedia on its own gives the stop with all three texts empty, and it still calls nothing.
  EXPECT_EQ(AnalyzeMedia(library, "/videos/\xff.avi"), StoppedAnalysis(AnalysisStop::NameNotText));
  EXPECT_TRUE(library.Calls().empty());
}

// Holds one pair of aspect answers with a frame size, the two ratios a run must store, and the
// summary line it must write.
struct AspectCase {
  const char* Aspect;         // video "AspectRatio", 8-bit query
  const char* AspectString;  // video "AspectRatio/String"
  const char* Width;
  const char* Height;
  double FrameRatio;
  double DisplayRatio;
  const char* AspectLine;  // nullptr: no aspect line
};

void PrintTo(const AspectCase& c, std::ostream* os) {
  *os << "\"" << c.Aspect << "\" / \"" << c.AspectString << "\"";
}

class AnalyzeFileAspect : public testing::TestWithParam<AspectCase> {};

TEST_P(AnalyzeFileAspect, SetsRatiosAndTheAspectLine) {
  const AspectCase& c = GetParam();
  Window window;
  window.Analyze(With(FullAnswers(), {{{StreamKind::Video, "AspectRatio"}, c.Aspect},
                                      {{StreamKind::Video, "AspectRatio/String"}, c.AspectString},
                                      {{StreamKind::Video, "Width"}, c.Width},
                                      {{StreamKind::Video, "Height"}, c.Height}}));
  // EXPECT_EQ on doubles needs the exact value, so DisplayRatio must equal 1.33333 itself and not
  // 4.0 / 3.0.
  EXPECT_EQ(window.State.FrameRatio, c.FrameRatio);
  EXPECT_EQ(window.State.DisplayRatio, c.DisplayRatio);
  const std::string memo = window.Memo();
  if (c.AspectLine == nullptr) {
    EXPECT_EQ(memo.find("Aspect Ratio"), std::string::npos) << memo;
  } else {
    // The aspect line must sit right before the size line, so its place in the summary is checked
    // as well as its text.
    EXPECT_NE(memo.find(std::string("\r\n") + c.AspectLine + "\r\nWidth and Height:"), std::string::npos) << memo;
  }
}

// 4/3 and 16/9 become rounded ratios (1.33333 and 1.77778) and are shown with a colon. Other texts
// are read as a leading decimal: 5/4 gives 5.0 and 2.35:1 gives 2.35. For those, the line shows
// the AspectRatio/String answer. The frame ratio comes from the size alone, 720 / 576 = 1.25,
// whatever the aspect.
INSTANTIATE_TEST_SUITE_P(
    Texts, AnalyzeFileAspect,
    testing::Values(AspectCase{"4/3", "4/3", "720", "576", 1.25, 1.33333, "Aspect Ratio: 4:3"},
                    AspectCase{"16/9", "16/9", "720", "576", 1.25, 1.77778, "Aspect Ratio: 16:9"},
                    AspectCase{"1.85", "1.85:1", "720", "576", 1.25, 1.85, "Aspect Ratio: 1.85:1"},
                    AspectCase{"2.35:1", "2.35:1", "720", "576", 1.25, 2.35, "Aspect Ratio: 2.35:1"},
                    AspectCase{"5/4", "16:9", "720", "576", 1.25, 5.0, "Aspect Ratio: 16:9"},
                    // Only the whole text matches: with a blank it is read as a decimal and shown as is.
                    AspectCase{" 16/9", "16/9 ", "720", "576", 1.25, 16.0, "Aspect Ratio: 16/9 "},
                    // Without an aspect ratio the picture is shown as stored: 640/480, not 1.33333.
                    AspectCase{"", "", "640", "480", 640.0 / 480.0, 640.0 / 480.0, nullptr}));

// Holds the General PlayTime answer in milliseconds, and the PlayTimeEdit text, seconds and
// summary line it must give.
struct PlayTimeCase {
  const char* Milliseconds;
  const char* PlayTimeEdit;
  std::int64_t Seconds;
  const char* Line;
};

void PrintTo(const PlayTimeCase& c, std::ostream* os) { *os << "\"" << c.Milliseconds << "\" ms"; }

class AnalyzeFilePlayTime : public testing::TestWithParam<PlayTimeCase> {};

TEST_P(AnalyzeFilePlayTime, FillsTheBoxTheStateAndTheFirstLine) {
  const PlayTimeCase& c = GetParam();
  Window window;
  // Without audio the play-time line is the first one.
  window.Analyze(With(FullAnswers(), {{{StreamKind::General, "PlayTime"}, c.Milliseconds},
                                      {{StreamKind::Audio, "Codec/String"}, ""},
                                      {{StreamKind::Audio, "BitRate/String"}, ""}}));
  // Seconds drop any fraction: 5400999.5 ms gives 5400 and 999 ms gives 0. The box holds the same
  // whole number.
  EXPECT_EQ(window.Texts.ReadText(TextName::PlayTimeEdit), c.PlayTimeEdit);
  EXPECT_EQ(window.State.PlayTimeSeconds, c.Seconds);
  // Checking the container line right after it pins the play-time text as exactly one line.
  EXPECT_TRUE(window.Memo().starts_with(std::string(c.Line) + "\r\nContainer: AVI\r\n")) << window.Memo();
}

// Hours are neither wrapped at 24 nor cut at two digits: 90061 s is 25 h 1 min 1 s, and 360000 s
// is 100:00:00. The n/a line starts with two blanks where the timed line has one.
INSTANTIATE_TEST_SUITE_P(
    Milliseconds, AnalyzeFilePlayTime,
    testing::Values(PlayTimeCase{"5400000", "5400", 5400, " Playtime:   01:30:00"},
                    PlayTimeCase{"5400999.5", "5400", 5400, " Playtime:   01:30:00"},
                    PlayTimeCase{"999", "0", 0, " Playtime:   00:00:00"},
                    PlayTimeCase{"90061000", "90061", 90061, " Playtime:   25:01:01"},
                    PlayTimeCase{"360000000", "360000", 360000, " Playtime:   100:00:00"},
                    // No play time: the box is emptied and the earlier file's 77 s are not kept.
                    PlayTimeCase{"", "", 0, "  Playtime: n/a"}));

// Holds a named set of changes to FullAnswers and the whole memo they must give.
struct SummaryCase {
  const char* Name;
  ScriptedLibrary::Answers Changes;
  const char* Memo;
};

// Prints only the case name in GoogleTest's output.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.Name; }

class AnalyzeFileSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(AnalyzeFileSummary, WritesTheWholeSummary) {
  Window window;
  // The whole memo is compared, so a missing, extra or reordered line fails the case.
  window.Analyze(With(FullAnswers(), GetParam().Changes));
  EXPECT_EQ(window.Memo(), GetParam().Memo);
}

// NothingButTheSize shows which lines stay when their value is empty: the play-time line as n/a,
// the size line, and the video bitrate line with nothing after its colon. Every other line is left
// out. In ValuesUntouched, the size line joins width and height with a bare x, giving 720
// pixelsx576. The lambda turns each case's Name into its test name, so names must be valid
// GoogleTest names.
INSTANTIATE_TEST_SUITE_P(
    Files, AnalyzeFileSummary,
    testing::Values(
        SummaryCase{"Everything", {},
                    "Audio Codec: MPEG-1 Audio layer 3\r\nAudio Bitrate: 128 kb/s\r\n Playtime:   01:30:00\r\n"
                    "Container: AVI\r\nCodec: XviD\r\nAspect Ratio: 4:3\r\nWidth and Height:720x576\r\n"
                    "Frame: 25.000\r\nVideo Bitrate: 1 000 kb/s\r\n"},
        SummaryCase{"AudioBitrateFallsBackToNumber",
                    {{{StreamKind::Audio, "BitRate/String"}, ""}, {{StreamKind::Audio, "BitRate"}, "96000"}},
                    "Audio Codec: MPEG-1 Audio layer 3\r\nAudio Bitrate: 96000\r\n Playtime:   01:30:00\r\n"
                    "Container: AVI\r\nCodec: XviD\r\nAspect Ratio: 4:3\r\nWidth and Height:720x576\r\n"
                    "Frame: 25.000\r\nVideo Bitrate: 1 000 kb/s\r\n"},
        SummaryCase{"NothingButTheSize",
                    {{{StreamKind::Video, "AspectRatio"}, ""},
                     {{StreamKind::Video, "AspectRatio/String"}, ""},
                     {{StreamKind::Video, "FrameRate"}, ""},
                     {{StreamKind::General, "PlayTime"}, ""},
                     {{StreamKind::Audio, "Codec/String"}, ""},
                     {{StreamKind::Audio, "BitRate/String"}, ""},
                     {{StreamKind::General, "Format"}, ""},
                     {{StreamKind::Video, "Codec/String"}, ""},
                     {{StreamKind::Video, "BitRate/String"}, ""}},
                    "  Playtime: n/a\r\nWidth and Height:720x576\r\nVideo Bitrate: \r\n"},
        // Values go in as the library gives them, blanks and all.
        SummaryCase{"ValuesUntouched",
                    {{{StreamKind::Audio, "Codec/String"}, " AAC LC "},
                     {{StreamKind::Video, "Width"}, "720 pixels"},
                     {{StreamKind::Video, "FrameRate"}, "29.970 (30000/1001)"},
                     {{StreamKind::Video, "Codec/String"}, "Größe"}},
                    "Audio Codec:  AAC LC \r\nAudio Bitrate: 128 kb/s\r\n Playtime:   01:30:00\r\n"
                    "Container: AVI\r\nCodec: Größe\r\nAspect Ratio: 4:3\r\nWidth and Height:720 pixelsx576\r\n"
                    "Frame: 29.970 (30000/1001)\r\nVideo Bitrate: 1 000 kb/s\r\n"}),
    [](const testing::TestParamInfo<SummaryCase>& param_info) { return std::string(param_info.param.Name); });

TEST(AnalyzeFileBoxes, FrameRateBoxKeepsItsTextWhenTheFileHasNone) {
  Window window;
  window.Analyze(With(FullAnswers(), {{{StreamKind::Video, "FrameRate"}, ""}}));
  // An empty frame-rate answer clears the state's text but leaves the box at the earlier 30. The
  // summary has no Frame line, so the size line is followed straight by Video Bitrate.
  EXPECT_EQ(window.State.FrameRateText, "");
  EXPECT_EQ(window.Texts.ReadText(TextName::FrameRateEdit), "30");
  EXPECT_NE(window.Memo().find("Width and Height:720x576\r\nVideo Bitrate: "), std::string::npos) << window.Memo();

  // A later run that has a frame rate fills the box again.
  window.Analyze(FullAnswers());
  EXPECT_EQ(window.Texts.ReadText(TextName::FrameRateEdit), "25.000");
}

TEST(AnalyzeFileBoxes, SecondRunReplacesTheFirstRunsSummary) {
  Window window;
  window.Analyze(FullAnswers());
  // The second run's memo replaces the first one whole rather than being appended. It has no audio
  // lines, since both audio answers are empty.
  window.Analyze(With(FullAnswers(), {{{StreamKind::Audio, "Codec/String"}, ""},
                                      {{StreamKind::Audio, "BitRate/String"}, ""},
                                      {{StreamKind::General, "Format"}, "Matroska"}}));
  EXPECT_EQ(window.Memo(),
            " Playtime:   01:30:00\r\nContainer: Matroska\r\nCodec: XviD\r\nAspect Ratio: 4:3\r\n"
            "Width and Height:720x576\r\nFrame: 25.000\r\nVideo Bitrate: 1 000 kb/s\r\n");

  // A run without a width empties the memo and clears the frame ratio, while the display ratio
  // keeps the value the second run wrote.
  window.Analyze(With(FullAnswers(), {{{StreamKind::Video, "Width"}, ""}}));
  EXPECT_EQ(window.Memo(), "");
  EXPECT_EQ(window.State.FrameRatio, 0.0);
  EXPECT_EQ(window.State.DisplayRatio, 1.33333);  // kept from the run before
}

}  // namespace
}  // namespace framefit
