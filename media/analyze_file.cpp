#include "media/analyze_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "process/playlist.h"
#include "core/number_text.h"
#include "core/size_math.h"
#include "media/text_codec.h"

namespace framefit {
namespace {

// The library gives these two aspect texts as fractions; the program reads and shows them its way.
constexpr std::string_view WideAspect = "16/9";
constexpr std::string_view StandardAspect = "4/3";

// The text cut to MaxLibraryTextBytes, without the start of a character cut off at its end.
std::string Bounded(std::string text) {
  if (text.size() <= MaxLibraryTextBytes) return text;
  std::size_t length = MaxLibraryTextBytes;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  text.resize(length);
  return text;
}

// Whether the file's first bytes are a playlist's; false when it is not a regular file or cannot
// be read (the library then says so its way). Only a regular file is opened, without blocking: a
// device is never opened here, and a FIFO put in the file's place in between gives no bytes.
bool IsPlaylistFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::string first(PlaylistProbeBytes, '\0');
  const ssize_t got = read(fd, first.data(), first.size());
  close(fd);
  first.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return IsPlaylist(first);
}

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

  // A wide query, its answer turned into the program's text at once; every answer bounded.
  std::string Get(StreamKind kind, const wchar_t* parameter) {
    return Bounded(FromWide(Library.Get(Handle, kind, parameter)));
  }
  std::string GetNumbered(StreamKind kind, std::size_t number, const wchar_t* parameter) {
    return Bounded(FromWide(Library.GetNumbered(Handle, kind, number, parameter)));
  }
  std::string GetA(StreamKind kind, const char* parameter) { return Bounded(Library.GetA(Handle, kind, parameter)); }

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

// What is asked of each audio and each subtitle stream, in this order, and where the answer goes.
template <typename Facts>
using StreamQuery = std::pair<const wchar_t*, std::string Facts::*>;
constexpr std::array<StreamQuery<AudioStreamFacts>, 6> AudioQueries = {{
    {L"BitRate", &AudioStreamFacts::BitRateText},
    {L"Format", &AudioStreamFacts::FormatText},
    {L"SamplingRate", &AudioStreamFacts::SamplingRateText},
    {L"StreamSize", &AudioStreamFacts::StreamSizeText},
    {L"Channel(s)", &AudioStreamFacts::ChannelsText},
    {L"Language", &AudioStreamFacts::LanguageText},
}};
constexpr std::array<StreamQuery<SubtitleStreamFacts>, 4> SubtitleQueries = {{
    {L"Format", &SubtitleStreamFacts::FormatText},
    {L"StreamSize", &SubtitleStreamFacts::StreamSizeText},
    {L"BitRate", &SubtitleStreamFacts::BitRateText},
    {L"Language", &SubtitleStreamFacts::LanguageText},
}};

// Every stream of a kind, as many as the general count_parameter says (at most most).
template <typename Facts, std::size_t N>
std::vector<Facts> ReadStreams(Run& run, StreamKind kind, const wchar_t* count_parameter, std::size_t most,
                               const std::array<StreamQuery<Facts>, N>& queries) {
  const std::int32_t count =
      std::clamp(TextToInt(run.Get(StreamKind::General, count_parameter)), 0, static_cast<std::int32_t>(most));
  std::vector<Facts> streams(static_cast<std::size_t>(count));
  for (std::size_t number = 0; number < streams.size(); ++number) {
    for (const auto& [parameter, text] : queries) streams[number].*text = run.GetNumbered(kind, number, parameter);
  }
  return streams;
}

// What the plan for a file size reads, after everything the summary needs: the duration, every
// audio stream and every subtitle stream.
void ReadPlanFacts(Run& run, AnalysisResult& result) {
  result.DurationText = run.Get(StreamKind::General, L"Duration");
  result.AudioStreams = ReadStreams(run, StreamKind::Audio, L"AudioCount", MaxAudioStreams, AudioQueries);
  result.SubtitleStreams = ReadStreams(run, StreamKind::Text, L"TextCount", MaxSubtitleStreams, SubtitleQueries);
}

// The library's own verdict on a file whose end is missing: the header promises more than the
// data holds.
bool IsCutShort(Run& run) { return run.Get(StreamKind::General, L"IsTruncated") == "Yes"; }

// Why a file that opened without video is damaged rather than of another kind, or empty when it is
// not known to be. Only a file with no stream at all counts: an audio file cut short is still a
// track for the plan. An MPEG-4 file lists its streams in one box (moov); without a readable one
// the library knows the container and nothing in it.
std::string DamageWithoutVideo(Run& run, const AnalysisResult& result) {
  if (!result.AudioStreams.empty() || !result.SubtitleStreams.empty()) return {};
  if (TextToInt(run.Get(StreamKind::General, L"VideoCount")) != 0) return {};
  if (IsCutShort(run)) return "it is cut short, and no stream can be read from what is left";
  if (run.Get(StreamKind::General, L"Format") == "MPEG-4")
    return "it is an MPEG-4 file whose list of streams (its moov box) cannot be read";
  return {};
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

  // The video stream's numbers for scripts and for the notes that compare an answer with it.
  VideoStreamFacts& video = result.Video;
  video.FormatText = run.Get(StreamKind::Video, L"Format");
  video.BitRateText = run.Get(StreamKind::Video, L"BitRate");
  video.PixelAspectRatioText = run.Get(StreamKind::Video, L"PixelAspectRatio");
  video.DisplayAspectRatioText = run.Get(StreamKind::Video, L"DisplayAspectRatio");
  video.FrameRateNumeratorText = run.Get(StreamKind::Video, L"FrameRate_Num");
  video.FrameRateDenominatorText = run.Get(StreamKind::Video, L"FrameRate_Den");

  result.CutShort = IsCutShort(run);
}

}  // namespace

AnalysisResult AnalyzeMedia(MediaLibrary& library, const std::string& path) {
  AnalysisResult result;
  const std::optional<std::wstring> file_name = ToWide(path);
  if (!file_name) {
    result.Stop = AnalysisStop::NameNotText;  // the library cannot open a name that is not text
    return result;
  }
  if (IsPlaylistFile(path)) {
    result.Stop = AnalysisStop::NotReadable;
    result.Reason = PlaylistReason;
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
    if (!opened) return result;
    ReadPlanFacts(run, result);  // an audio file's track, for the plan
    result.Reason = DamageWithoutVideo(run, result);
    if (!result.Reason.empty()) result.Stop = AnalysisStop::Damaged;
    return result;
  }
  ReadFullRun(run, result);
  return result;
}

}  // namespace framefit
