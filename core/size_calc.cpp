#include "core/size_calc.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/arithmetic_error.h"
#include "core/number_text.h"

namespace framefit {

namespace {

constexpr char WidthZero[] = "The frame width is 0.";

std::int32_t BitrateBits(const NamedTexts& texts) { return BitsPerSecondFromText(texts.ReadText(TextName::BitrateEdit)); }

// Without both ratios and a width there is no frame to size.
bool HasFrame(const MediaState& state) {
  return state.DisplayRatio != 0.0 && state.FrameRatio != 0.0 && !state.WidthText.empty();
}

double AspectOf(const MediaState& state) {
  return PictureAspect(TextToInt(state.WidthText), TextToInt(state.HeightText), state.DisplayRatio, state.FrameRatio);
}

// The file's play time; while the state has none, the box's.
std::int64_t PlayTimeOf(const MediaState& state, const NamedTexts& texts) {
  return state.PlayTimeSeconds != 0 ? state.PlayTimeSeconds : TextToInt(texts.ReadText(TextName::PlayTimeEdit));
}

bool HasNoDigits(std::string_view text) {
  return std::none_of(text.begin(), text.end(), IsDigit);
}

// A box whose text holds no digit at all reads as 0, as any such text does; the person is told
// that the text is not a number rather than that its value is too low. nullopt when the text has
// digits or is empty (the value's own message says "enter ...").
std::optional<std::string> NotANumber(const char* what, std::string_view text) {
  if (text.empty() || !HasNoDigits(text)) return std::nullopt;
  return std::string("The ") + what + " \"" + std::string(text) + "\" is not a number.";
}

// The error again, with the not-a-number sentence in place of its message when one applies.
[[noreturn]] void Rethrow(const ArithmeticError& error, const std::optional<std::string>& message) {
  if (!message) throw error;
  throw ArithmeticError(error.kind(), *message);
}

// A frame width that reads 0 makes the aspect 0, and the size cannot be worked out from it: the
// error names the width rather than the aspect, with the kind the size gave.
FrameSize RecommendedSizeForFrame(std::int32_t frame_width, double aspect, std::int32_t bits_per_second) {
  try {
    return RecommendedSize(aspect, bits_per_second);
  } catch (const ArithmeticError& error) {
    if (frame_width != 0) throw;
    throw ArithmeticError(error.kind(), WidthZero);
  }
}

void Judge(MediaState& state, NamedTexts& texts, FrameSize size, CalcReport* report, SizeOrigin origin) {
  state.PlayTimeSeconds = PlayTimeOf(state, texts);
  state.FrameRateText = FrameRateTextFor(state, texts);

  double quality = 0.0;
  try {
    quality = QualityFactor(BitrateBits(texts), size, state.FrameRateText, state.PlayTimeSeconds, origin);
  } catch (const ArithmeticError& error) {
    // In the order the quality factor names its inputs: the play time, the frame rate, then the
    // recommended size that a bitrate of 0 makes 0:0.
    std::optional<std::string> message;
    if (state.PlayTimeSeconds == 0) {
      message = NotANumber("play time", texts.ReadText(TextName::PlayTimeEdit));
    } else if (TextToInt(state.FrameRateText) == 0) {
      message = NotANumber("frame rate", state.FrameRateText);
    } else if (origin == SizeOrigin::Recommended && (size.Width == 0 || size.Height == 0)) {
      message = NotANumber("target bitrate", texts.ReadText(TextName::BitrateEdit));
    }
    Rethrow(error, message);
  }
  const bool good = IsGoodQuality(quality);

  texts.WriteText(TextName::QualityVerdictLabel,
                  good ? "Quality is good" : "Quality is bad. change the size or the bitrate");
  texts.WriteText(TextName::QualityFactorLabel, "Quality factor:  " + FormatFixed(quality, 3));
  if (report != nullptr) {
    report->QualityFactor = quality;
    report->QualityGood = good;
  }
}

}  // namespace

void EvaluateQuality(MediaState& state, NamedTexts& texts, std::int32_t width, std::int32_t height,
                     CalcReport* report) {
  Judge(state, texts, FrameSize{width, height}, report, SizeOrigin::Typed);
}

void CalcSize(MediaState& state, NamedTexts& texts, CalcReport* report) {
  if (!HasFrame(state)) return;
  texts.WriteText(TextName::MinBitrateLabel, "");
  texts.WriteText(TextName::RecommendEdit, "");

  const FrameSize size = RecommendedSizeForFrame(TextToInt(state.WidthText), AspectOf(state), BitrateBits(texts));
  texts.WriteText(TextName::RecommendEdit, IntToText(size.Width) + ":" + IntToText(size.Height));
  if (report != nullptr) report->Size = size;

  const std::optional<BitrateRange> range = BitrateRangeFor(size, state.FrameRateText);
  if (!range) return;
  texts.WriteText(TextName::MinBitrateLabel, "Min Bitrate: " + IntToText(range->MinBitrate));
  if (report != nullptr) report->MinBitrate = range->MinBitrate;
  texts.WriteText(TextName::MaxBitrateLabel, "Max Bitrate: " + IntToText(range->MaxBitrate));
  if (report != nullptr) report->MaxBitrate = range->MaxBitrate;

  Judge(state, texts, size, report, SizeOrigin::Recommended);
}

void CheckNewSize(MediaState& state, NamedTexts& texts, CalcReport* report) {
  if (texts.ReadText(TextName::BitrateEdit).empty()) return;
  const std::string size = texts.ReadText(TextName::RecommendEdit);
  if (size.empty()) return;
  // Width before the first ":", height after it; without ":" the whole text is the height.
  const std::size_t colon = size.find(':');
  const std::int32_t width = colon == std::string::npos ? 0 : TextToInt(std::string_view(size).substr(0, colon));
  const std::int32_t height =
      TextToInt(colon == std::string::npos ? std::string_view(size) : std::string_view(size).substr(colon + 1));
  if (report != nullptr) report->Size = FrameSize{width, height};
  EvaluateQuality(state, texts, width, height, report);
}

std::string FrameRateTextFor(const MediaState& state, const NamedTexts& texts) {
  return !state.FrameRateText.empty() ? state.FrameRateText : texts.ReadText(TextName::FrameRateEdit);
}

std::optional<SizeTableInputs> SizeTableInputsFor(const MediaState& state, const NamedTexts& texts) {
  if (!HasFrame(state)) return std::nullopt;
  return SizeTableInputs{AspectOf(state), BitrateBits(texts), TextToInt(state.HeightText), FrameRateTextFor(state, texts),
                         PlayTimeOf(state, texts)};
}

}  // namespace framefit
