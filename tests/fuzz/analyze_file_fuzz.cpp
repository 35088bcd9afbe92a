// One analysis with a library that answers any text for every parameter and any file name, and
// opens the file or not: nothing breaks, the handle is closed and deleted, the value says why the
// run stopped exactly when it stopped early, the summary box is empty exactly then, and otherwise
// it is written once with the value's lines, each ending in CR LF. The value alone, applied to the
// same boxes, gives what the analysis left in them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/apply_analysis.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "core/number_text.h"
#include "analysis/analysis_result.h"
#include "tests/media/analyze_into_boxes.h"
#include "analysis/summary_text.h"
#include "media/text_codec.h"
#include "startup/text_locale.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/media/analysis_testing.h"
#include "tests/media/scripted_library.h"

namespace framefit {
namespace {

constexpr std::size_t MaxText = 40;

// Boxes that keep every text written to the summary box, in order.
class RecordingTexts final : public NamedTexts {
 public:
  std::string ReadText(TextName name) const override { return Texts.ReadText(name); }
  void WriteText(TextName name, std::string_view text) override {
    if (name == TextName::InfoMemo) MemoWriteLog.emplace_back(text);
    Texts.WriteText(name, text);
  }
  const std::vector<std::string>& MemoWrites() const { return MemoWriteLog; }

 private:
  MemoryTexts Texts;
  std::vector<std::string> MemoWriteLog;
};

// The library's wide answers are always text; bytes that are not UTF-8 are taken as Latin-1.
std::string AsText(const std::string& bytes) {
  if (ToWide(bytes)) return bytes;
  std::string text;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

ScriptedLibrary::Answers RandomAnswers(FuzzedDataProvider& provider) {
  struct Query {
    StreamKind Kind;
    const char* Parameter;
    bool Wide;
  };
  static constexpr Query Queries[] = {
      {StreamKind::Video, "Width", true},           {StreamKind::Video, "Height", true},
      {StreamKind::Video, "FrameRate", true},       {StreamKind::Video, "AspectRatio", false},
      {StreamKind::Video, "AspectRatio/String", true}, {StreamKind::General, "PlayTime", true},
      {StreamKind::Audio, "Codec/String", true},    {StreamKind::Audio, "BitRate/String", true},
      {StreamKind::Audio, "BitRate", true},         {StreamKind::General, "Format", true},
      {StreamKind::Video, "Codec/String", true},    {StreamKind::Video, "BitRate/String", false},
      {StreamKind::Video, "Bitrate", false},        {StreamKind::General, "IsTruncated", true},
      {StreamKind::General, "VideoCount", true},
  };
  ScriptedLibrary::Answers answers;
  for (const Query& query : Queries) {
    const std::string answer = provider.ConsumeRandomLengthString(MaxText);
    answers[{query.Kind, query.Parameter}] = query.Wide ? AsText(answer) : answer;
  }
  return answers;
}

// The boxes and state an earlier file left, so that the run shows what it overwrites.
constexpr double BoxDisplayRatio = 1.5;
constexpr std::int64_t StatePlayTime = 77;
constexpr std::string_view PlayTimeBoxText = "play time box", FrameRateBoxText = "frame rate box";

struct Window {
  MediaState State;
  RecordingTexts Texts;
  explicit Window(const std::string& file_name) {
    State.DisplayRatio = BoxDisplayRatio;
    State.PlayTimeSeconds = StatePlayTime;
    Texts.WriteText(TextName::VideoFileEdit, file_name);
    Texts.WriteText(TextName::PlayTimeEdit, PlayTimeBoxText);
    Texts.WriteText(TextName::FrameRateEdit, FrameRateBoxText);
  }
};

bool SameState(const MediaState& a, const MediaState& b) {
  return a.FrameRatio == b.FrameRatio && a.DisplayRatio == b.DisplayRatio && a.WidthText == b.WidthText &&
         a.HeightText == b.HeightText && a.FrameRateText == b.FrameRateText && a.PlayTimeSeconds == b.PlayTimeSeconds;
}

bool SameTexts(const NamedTexts& a, const NamedTexts& b) {
  for (std::size_t i = 0; i < TextNameCount; ++i) {
    const auto name = static_cast<TextName>(i);
    if (a.ReadText(name) != b.ReadText(name)) return false;
  }
  return true;
}

}  // namespace
}  // namespace framefit

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  framefit::SetUpTextLocale();
  return 0;
}

// Input layout (FuzzedDataProvider): the file name, then the answers in the order of Queries, each
// ended by a backslash and one more character; a byte left over with its low bit set makes Open
// answer 0, as for a file that could not be opened.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace framefit;
  FuzzedDataProvider provider(data, size);
  const std::string file_name = provider.ConsumeRandomLengthString(MaxText);
  const ScriptedLibrary::Answers answers = RandomAnswers(provider);
  const bool opens = !provider.ConsumeBool();
  ScriptedLibrary library(answers, opens ? 1 : 0);
  Window window(file_name);
  MediaState& state = window.State;
  RecordingTexts& texts = window.Texts;

  AnalyzeFile(library, state, texts);

  const std::vector<std::string>& calls = library.Calls();
  const bool is_text = ToWide(file_name).has_value();
  FuzzRequire(is_text != calls.empty(), "the library is called exactly when the file name is text");
  for (const std::string& call : calls) {
    if (call.starts_with("Open "))
      FuzzRequire(call == "Open " + file_name, "the library opens the file named, with the run's handle");
    else
      FuzzRequire(!call.ends_with("(wrong handle)"), "every call gets the run's handle");
  }
  FuzzRequire(!is_text || (calls.size() >= 2 && calls[calls.size() - 2] == "Close" && calls.back() == "Delete"),
              "the run closes and then deletes its handle");

  // The value alone, from the same answers, on the same boxes.
  ScriptedLibrary value_library(answers, opens ? 1 : 0);
  const AnalysisResult result = AnalyzeMedia(value_library, file_name);
  FuzzRequire(value_library.Calls() == calls, "the value is made with exactly the analysis's library calls");
  FuzzRequire(AnalyzeMedia(value_library, file_name) == result, "a second analysis of the same file gives an equal value");
  Window applied(file_name);
  ApplyAnalysis(result, applied.State, applied.Texts);
  FuzzRequire(SameState(applied.State, state) && SameTexts(applied.Texts, texts) &&
                  applied.Texts.MemoWrites() == texts.MemoWrites(),
              "applying the value gives the state and the boxes the analysis left");

  const bool early_stop = !is_text || state.WidthText.empty() || state.HeightText.empty() ||
                          TextToInt(state.HeightText) == 0;
  // The answers give no audio or subtitle stream: one that opened without video is damaged when it
  // has no video stream either and is cut short or an MPEG-4 file.
  const auto answer = [&answers](const char* parameter) {
    const auto found = answers.find({StreamKind::General, parameter});
    return found == answers.end() ? std::string() : found->second;
  };
  const bool damaged = TextToInt(answer("VideoCount")) == 0 &&
                       (answer("IsTruncated") == "Yes" || answer("Format") == "MPEG-4");
  const AnalysisStop expected_stop = !is_text     ? AnalysisStop::NameNotText
                                     : !early_stop ? AnalysisStop::Complete
                                     : !opens      ? AnalysisStop::CouldNotOpen
                                     : damaged     ? AnalysisStop::Damaged
                                                   : AnalysisStop::NoVideo;
  FuzzRequire(result.Stop == expected_stop,
              "the value tells why the run stopped, from Open's answer, the size and the streams");
  FuzzRequire(result.CutShort == (!early_stop && answer("IsTruncated") == "Yes"),
              "a file read whole is cut short exactly when the library says so");
  FuzzRequire(result.WidthText == state.WidthText && result.HeightText == state.HeightText &&
                  result.FrameRateText == state.FrameRateText,
              "the value carries the three texts as read");

  const std::vector<std::string>& writes = texts.MemoWrites();
  FuzzRequire(writes.size() == 1, "the summary box is written once");
  const std::string memo = texts.ReadText(TextName::InfoMemo);
  FuzzRequire(memo.empty() == early_stop, "the summary box is empty exactly when the run stopped early");
  if (early_stop) {
    AnalysisResult stopped = StoppedAnalysis(expected_stop, state.WidthText, state.HeightText, state.FrameRateText);
    stopped.Reason = result.Reason;
    FuzzRequire(result == stopped && result.Reason.empty() == (expected_stop != AnalysisStop::Damaged),
                "a value that stopped early holds nothing but the three texts, and why a damaged file is");
    FuzzRequire(state.FrameRatio == 0.0 && state.DisplayRatio == BoxDisplayRatio && state.PlayTimeSeconds == StatePlayTime &&
                    texts.ReadText(TextName::PlayTimeEdit) == PlayTimeBoxText &&
                    texts.ReadText(TextName::FrameRateEdit) == FrameRateBoxText,
                "an early stop writes nothing but the three texts and the frame ratio");
    return 0;
  }
  // Play time, size and video bitrate lines always; up to six more.
  FuzzRequire(result.SummaryLines.size() >= 3 && result.SummaryLines.size() <= 9,
              "a full run gives three to nine lines");
  FuzzRequire(memo == JoinSummary(result.SummaryLines), "the summary box holds the value's lines, each ending in CR LF");
  FuzzRequire(state.FrameRatio == result.FrameRatio && state.DisplayRatio == result.DisplayRatio &&
                  state.PlayTimeSeconds == result.PlayTimeSeconds &&
                  texts.ReadText(TextName::PlayTimeEdit) == result.PlayTimeText,
              "a full run puts the value's ratios and play time into the state and the box");
  FuzzRequire(result.FillsFrameRateBox == !result.FrameRateText.empty() &&
                  texts.ReadText(TextName::FrameRateEdit) ==
                      (result.FillsFrameRateBox ? result.FrameRateText : std::string(FrameRateBoxText)),
              "the frame-rate box gets the file's frame rate when there is one");
  FuzzRequire(memo.find("Width and Height:" + state.WidthText + "x" + state.HeightText + "\r\n") != std::string::npos,
              "the summary shows the frame size");
  return 0;
}
