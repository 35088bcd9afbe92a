#include "media/analyze_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "analysis/apply_analysis.h"
#include "core/number_text.h"
#include "core/size_math.h"
#include "media/text_codec.h"

namespace framefit {
namespace {

// More audio or subtitle streams than any real file has; a damaged file's count cannot make the
// run endless.
constexpr std::int32_t MaxStreams = 64;

// The library gives these two aspect texts as fractions; the program reads and shows them its way.
constexpr std::string_view WideAspect = "16/9";
constexpr std::string_view StandardAspect = "4/3";

// One run's handle, closed and deleted however the run ends.
class Run {
 public:
  explicit Run(MediaLibrary& library) : Library(library), Handle(library.New()) {}
  ~Run() {
    Library.Close(Handle);
    Library.Delete(Handle);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  MediaLibrary::Handle handle() const { return Handle; }

  // A wide query, its answer turned into the program's text at once.
  std::string Get(StreamKind kind, const wchar_t* parameter) {
    return FromWide(Library.Get(Handle, kind, parameter));
  }
  std::string GetNumbered(StreamKind kind, std::size_t number, const wchar_t* parameter) {
    return FromWide(Library.GetNumbered(Handle, kind, number, parameter));
  }
  std::string GetA(StreamKind kind, const char* parameter) { return Library.GetA(Handle, kind, parameter); }

 private:
  MediaLibrary& Library;
  MediaLibrary::Handle Handle;
};

// hh:mm:ss with at least two digits each; hours are not reduced modulo 24 (360000 -> "100:00:00").
std::string ClockText(std::int32_t seconds) {
  const std::int32_t minutes = seconds / 60;
  char clock[48];
  std::snprintf(clock, sizeof clock, "%.2d:%.2d:%.2d", minutes / 60, minutes % 60, seconds % 60);
  return clock;
}

// Play time in whole seconds as text, from the library's milliseconds; empty when there is none.
// TextToInt stops at a ".", so "5400999.5" reads as 5400999.
std::string SecondsFromMilliseconds(const std::string& milliseconds) {
  if (milliseconds.empty()) return {};
  return IntToText(TextToInt(milliseconds) / 1000);
}

double DisplayRatioFrom(std::string aspect, double frame_ratio) {
  if (aspect.empty()) return frame_ratio;
  if (aspect == WideAspect) aspect = "1.77778";
  if (aspect == StandardAspect) aspect = "1.33333";
  return ParseDecimal(aspect);
}

std::string AspectTextFrom(std::string aspect) {
  if (aspect == WideAspect) return "16:9";
  if (aspect == StandardAspect) return "4:3";
  return aspect;
}

// What the plan for a file size reads, after everything the summary needs: the duration, every
// audio stream and every subtitle stream.
void ReadPlanFacts(Run& run, AnalysisResult& result) {
  result.DurationText = run.Get(StreamKind::General, L"Duration");
  const std::int32_t audio_count = std::clamp(TextToInt(run.Get(StreamKind::General, L"AudioCount")), 0, MaxStreams);
  for (std::int32_t i = 0; i < audio_count; ++i) {
    const auto number = static_cast<std::size_t>(i);
    AudioStreamFacts stream;
    stream.BitRateText = run.GetNumbered(StreamKind::Audio, number, L"BitRate");
    stream.FormatText = run.GetNumbered(StreamKind::Audio, number, L"Format");
    stream.SamplingRateText = run.GetNumbered(StreamKind::Audio, number, L"SamplingRate");
    stream.StreamSizeText = run.GetNumbered(StreamKind::Audio, number, L"StreamSize");
    result.AudioStreams.push_back(std::move(stream));
  }
  const std::int32_t text_count = std::clamp(TextToInt(run.Get(StreamKind::General, L"TextCount")), 0, MaxStreams);
  for (std::int32_t i = 0; i < text_count; ++i) {
    const auto number = static_cast<std::size_t>(i);
    SubtitleStreamFacts stream;
    stream.FormatText = run.GetNumbered(StreamKind::Text, number, L"Format");
    stream.StreamSizeText = run.GetNumbered(StreamKind::Text, number, L"StreamSize");
    result.SubtitleStreams.push_back(std::move(stream));
  }
}

// The rest of a full run once the frame size is known: ratios, play time, and the summary, each
// line read right before it is added.
void ReadFullRun(Run& run, AnalysisResult& result) {
  std::vector<std::string>& lines = result.SummaryLines;
  auto add_when_given = [&lines](std::string_view label, const std::string& value) {
    if (!value.empty()) lines.push_back(std::string(label) + value);
  };

  result.FrameRatio = FrameRatioFromTexts(result.WidthText, result.HeightText);
  result.DisplayRatio = DisplayRatioFrom(run.GetA(StreamKind::Video, "AspectRatio"), result.FrameRatio);
  const std::string aspect_text = AspectTextFrom(run.Get(StreamKind::Video, L"AspectRatio/String"));

  result.PlayTimeText = SecondsFromMilliseconds(run.Get(StreamKind::General, L"PlayTime"));
  result.PlayTimeSeconds = TextToInt(result.PlayTimeText);  // empty -> 0: no play time is held

  add_when_given("Audio Codec: ", run.Get(StreamKind::Audio, L"Codec/String"));
  std::string audio_bitrate = run.Get(StreamKind::Audio, L"BitRate/String");
  if (audio_bitrate.empty()) audio_bitrate = run.Get(StreamKind::Audio, L"BitRate");
  add_when_given("Audio Bitrate: ", audio_bitrate);
  lines.push_back(result.PlayTimeText.empty() ? "  Playtime: n/a"
                                                : " Playtime:   " + ClockText(TextToInt(result.PlayTimeText)));
  result.ContainerText = run.Get(StreamKind::General, L"Format");
  add_when_given("Container: ", result.ContainerText);
  add_when_given("Codec: ", run.Get(StreamKind::Video, L"Codec/String"));
  add_when_given("Aspect Ratio: ", aspect_text);
  lines.push_back("Width and Height:" + result.WidthText + "x" + result.HeightText);
  result.FillsFrameRateBox = !result.FrameRateText.empty();
  add_when_given("Frame: ", result.FrameRateText);
  std::string video_bitrate = run.GetA(StreamKind::Video, "BitRate/String");
  if (video_bitrate.empty()) video_bitrate = run.GetA(StreamKind::Video, "Bitrate");  // lower-case r, unlike the audio query
  lines.push_back("Video Bitrate: " + video_bitrate);

  ReadPlanFacts(run, result);
}

}  // namespace

AnalysisResult AnalyzeMedia(MediaLibrary& library, const std::string& path) {
  AnalysisResult result;
  const std::optional<std::wstring> file_name = ToWide(path);
  if (!file_name) {
    result.Stop = AnalysisStop::NameNotText;  // the library cannot open a name that is not text
    return result;
  }

  Run run(library);
  // Codec names are answered only in legacy mode, and only when it is on before the file opens.
  library.Option(L"Legacy", L"1");
  const bool opened = library.Open(run.handle(), *file_name) != 0;
  library.Option(L"Complete", L"");
  library.Inform(run.handle());
  library.Option(L"Complete", L"1");
  library.Option(L"Inform", L"General;Width=%Width%");
  library.Inform(run.handle());

  result.WidthText = run.Get(StreamKind::Video, L"Width");
  result.HeightText = run.Get(StreamKind::Video, L"Height");
  result.FrameRateText = run.Get(StreamKind::Video, L"FrameRate");
  // A height that reads 0 would divide by zero; like a missing one it leaves nothing to size.
  if (result.WidthText.empty() || result.HeightText.empty() || TextToInt(result.HeightText) == 0) {
    result.Stop = opened ? AnalysisStop::NoVideo : AnalysisStop::CouldNotOpen;
    if (opened) ReadPlanFacts(run, result);  // an audio file's track, for the plan
    return result;
  }
  ReadFullRun(run, result);
  return result;
}

void AnalyzeFile(MediaLibrary& library, MediaState& state, NamedTexts& texts) {
  ApplyAnalysis(AnalyzeMedia(library, texts.ReadText(TextName::VideoFileEdit)), state, texts);
}

}  // namespace framefit
