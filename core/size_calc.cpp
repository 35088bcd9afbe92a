#include "core/size_calc.h"

#include <string>

#include "core/arithmetic_error.h"
#include "core/number_text.h"

namespace framefit {

namespace {

constexpr char kWidthZero[] = "The frame width is 0.";

std::int32_t BitrateBits(const NamedTexts& texts) { return BitsPerSecondFromText(texts.ReadText(TextName::BitrateEdit)); }

// A frame width that reads 0 makes the aspect 0, and the size cannot be worked out from it: the
// error names the width rather than the aspect, with the kind the size gave.
FrameSize RecommendedSizeForFrame(std::int32_t frame_width, double aspect, std::int32_t bits_per_second) {
  try {
    return RecommendedSize(aspect, bits_per_second);
  } catch (const ArithmeticError& error) {
    if (frame_width != 0) throw;
    throw ArithmeticError(error.kind(), kWidthZero);
  }
}

void Judge(MediaState& state, NamedTexts& texts, FrameSize size, CalcReport* report, SizeOrigin origin) {
  if (state.PlayTimeSeconds == 0) state.PlayTimeSeconds = TextToInt(texts.ReadText(TextName::PlayTimeEdit));
  if (state.FrameRateText.empty()) state.FrameRateText = texts.ReadText(TextName::FrameRateEdit);

  const double quality = QualityFactor(BitrateBits(texts), size, state.FrameRateText, state.PlayTimeSeconds, origin);
  const bool good = IsGoodQuality(quality);

  texts.WriteText(TextName::QualityVerdictLabel,
                  good ? "Quality is good" : "Quality is bad. change the size or the bitrate");
  texts.WriteText(TextName::QualityFactorLabel, "Quality factor:  " + FormatFixed(quality, 3));
  if (report != nullptr) {
    report->quality_factor = quality;
    report->quality_good = good;
  }
}

}  // namespace

void EvaluateQuality(MediaState& state, NamedTexts& texts, std::int32_t width, std::int32_t height,
                     CalcReport* report) {
  Judge(state, texts, FrameSize{width, height}, report, SizeOrigin::Typed);
}

void CalcSize(MediaState& state, NamedTexts& texts, CalcReport* report) {
  if (state.DisplayRatio == 0.0 || state.FrameRatio == 0.0 || state.WidthText.empty()) return;
  texts.WriteText(TextName::MinBitrateLabel, "");
  texts.WriteText(TextName::RecommendEdit, "");

  const std::int32_t frame_width = TextToInt(state.WidthText);
  const double aspect = PictureAspect(frame_width, TextToInt(state.HeightText), state.DisplayRatio, state.FrameRatio);
  const FrameSize size = RecommendedSizeForFrame(frame_width, aspect, BitrateBits(texts));
  texts.WriteText(TextName::RecommendEdit, IntToText(size.width) + ":" + IntToText(size.height));
  if (report != nullptr) report->size = size;

  const std::optional<BitrateRange> range = BitrateRangeFor(size, state.FrameRateText);
  if (!range) return;
  texts.WriteText(TextName::MinBitrateLabel, "Min Bitrate: " + IntToText(range->min_bitrate));
  if (report != nullptr) report->min_bitrate = range->min_bitrate;
  texts.WriteText(TextName::MaxBitrateLabel, "Max Bitrate: " + IntToText(range->max_bitrate));
  if (report != nullptr) report->max_bitrate = range->max_bitrate;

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
  if (report != nullptr) report->size = CalcReport::Size{width, height};
  EvaluateQuality(state, texts, width, height, report);
}

}  // namespace framefit
