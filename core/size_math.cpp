/*
 * Implements the number-only size and quality arithmetic: texts read as ratios or bit/s, the
 * picture aspect, a recommended size in steps of 16, the bitrate range and the quality factor.
 * Every step that can fail goes through Divide, Checked, RoundLow32, StoreDouble or Fail with one
 * of the fixed sentences below, so a caller gets the sentence for the input at fault.
 * ZeroDivisorMessage picks that sentence only when QualityFactor's pixel count comes to 0.
 */
#include "core/size_math.h"

#include <cmath>
#include <string>

#include "core/arithmetic_error.h"
#include "core/checked_arithmetic.h"
#include "core/number_text.h"

namespace framefit {

namespace {

// HeightZero serves both FrameRatioFromTexts and PictureAspect; AspectUnusable covers every range,
// NaN or rounding failure of the aspect arithmetic in PictureAspect, WidthForHeight and
// RecommendedSize.
constexpr char HeightZero[] = "The frame height is 0.";
constexpr char AspectUnusable[] = "The aspect ratio of the picture is too large or too small to give a size.";
constexpr char AspectNegative[] = "The aspect ratio of the picture is negative.";
constexpr char BitrateNegative[] = "The target bitrate is negative or too large.";
constexpr char BitrateTooLow[] =
    "The target bitrate is too low: the recommended size has no width or no height.";
constexpr char SizeEmpty[] =
    "The size has no width or no height: write it as width:height, for example 512:384.";

// Why the pixels over the play time came to 0, for the person who has to fix the input.
std::string ZeroDivisorMessage(std::int64_t play_time_seconds, std::int32_t frames_per_second,
                               std::string_view frame_rate_text, FrameSize size, SizeOrigin origin) {
  // The play time goes first because a zero play time makes the pixel count 0 whatever the frame
  // rate and size are.
  if (play_time_seconds == 0) return "The play time is 0 seconds: enter the play time.";
  if (frames_per_second == 0) {
    if (frame_rate_text.empty()) return "There is no frame rate: enter the frame rate.";
    // A text whose trimmed form differs has blanks at one end; the untrimmed read in QualityFactor
    // then gave 0 frames per second.
    if (TrimText(frame_rate_text) != frame_rate_text)
      return "The frame rate \"" + std::string(frame_rate_text) + "\" has blanks before the number: remove them.";
    return "The frame rate is below 1 frame per second.";
  }
  // Reached only with a nonzero play time and frame rate, so a zero size is the cause; the origin
  // decides whether the typed size or the bitrate is blamed.
  if (size.Width == 0 || size.Height == 0) return origin == SizeOrigin::Typed ? SizeEmpty : BitrateTooLow;
  // Every factor is nonzero here, so the 64-bit products wrapped to 0.
  return "The frame size, frame rate and play time are too large to work with.";
}

}  // namespace

double FrameRatioFromTexts(std::string_view width_text, std::string_view height_text) {
  // Two 32-bit integers: the quotient is finite and fits a double.
  return static_cast<double>(Divide(TextToInt(width_text), TextToInt(height_text), HeightZero));
}

std::int32_t BitsPerSecondFromText(std::string_view kbit_per_second_text) {
  // A wrapped or negative result is passed on; RecommendedSize is where a negative bitrate fails.
  return WrapMul(TextToInt(kbit_per_second_text), 1000);
}

double PictureAspect(std::int32_t frame_width, std::int32_t frame_height, double display_ratio, double frame_ratio) {
  // The ratio quotient comes first, so a zero frame ratio fails here with AspectUnusable before
  // the height is divided by: 720 * (1.33333 / 1.25) = 767.998, / 576 = 1.33333.
  const long double widened =
      Checked(frame_width * Divide(display_ratio, frame_ratio, AspectUnusable), AspectUnusable);
  return StoreDouble(Divide(widened, frame_height, HeightZero), AspectUnusable);
}

std::int32_t WidthForHeight(std::int32_t height, double aspect) {
  const long double width_steps = Checked(static_cast<long double>(height) * aspect, AspectUnusable) / SizeStep;
  return WrapMul(RoundLow32(width_steps, AspectUnusable), SizeStep);
}

FrameSize RecommendedSize(double aspect, std::int32_t bits_per_second) {
  // Height of a picture of that aspect holding bits / 25 / 0.25 pixels, to the nearest multiple of 16.
  long double pixels = static_cast<long double>(bits_per_second) / ReferenceFrameRate;
  // 1000000 / 25 = 40000, / 1.33333 = 30000.08, / 0.25 = 120000.3 pixels; the root 346.41 is 21.65
  // steps, rounded to 22, so height 352.
  pixels = Divide(pixels, aspect, AspectUnusable) / TargetBitsPerPixel;
  // The sign test follows the divisions, so a negative bitrate at a negative aspect passes; the
  // bitrate's sign picks which input is blamed.
  if (pixels < 0.0L)
    Fail(ArithmeticErrorKind::InvalidOperation, bits_per_second < 0 ? BitrateNegative : AspectNegative);
  const long double height_steps = std::sqrt(pixels) / SizeStep;
  const std::int32_t height = WrapMul(RoundLow32(height_steps, AspectUnusable), SizeStep);
  // The width follows from the rounded height, not from the unrounded one.
  return FrameSize{WidthForHeight(height, aspect), height};
}

std::optional<BitrateRange> BitrateRangeFor(FrameSize size, std::string_view frame_rate_text) {
  const std::string frame_rate = TrimText(frame_rate_text);
  if (frame_rate.empty()) return std::nullopt;
  // The trimmed text's first four characters: "119.880" reads "119." and gives 119.
  const std::int32_t frames_per_second = TextToInt(std::string_view(frame_rate).substr(0, 4));
  const std::int32_t pixels_per_second = WrapMul(WrapMul(size.Width, size.Height), frames_per_second);
  // Integer division truncates: 464 * 352 * 25 = 4,083,200 pixels/s, / 5000 = 816, / 2000 = 2041.
  return BitrateRange{pixels_per_second / MinBitrateDivisor, pixels_per_second / MaxBitrateDivisor};
}

double QualityFactor(std::int32_t bits_per_second, FrameSize size, std::string_view frame_rate_text,
                     std::int64_t play_time_seconds, SizeOrigin origin) {
  const std::int64_t bits = WrapMul64(bits_per_second, play_time_seconds);
  const std::int64_t pixels_per_frame = WrapMul(size.Width, size.Height);
  // The untrimmed text, unlike BitrateRangeFor, so blanks here give 0 frames per second and a zero
  // divisor.
  const std::int32_t frames_per_second = TextToInt(frame_rate_text);
  const std::int64_t frames = WrapMul64(play_time_seconds, frames_per_second);
  const std::int64_t pixels = WrapMul64(pixels_per_frame, frames);
  if (pixels == 0) {
    // Bits of 0 too make 0 / 0, an invalid operation; otherwise a division by zero.
    Fail(bits == 0 ? ArithmeticErrorKind::InvalidOperation : ArithmeticErrorKind::DivisionByZero,
         ZeroDivisorMessage(play_time_seconds, frames_per_second, frame_rate_text, size, origin).c_str());
  }
  // Both 64-bit integers convert exactly to extended precision; only the quotient is rounded.
  return static_cast<double>(static_cast<long double>(bits) / static_cast<long double>(pixels));
}

bool IsGoodQuality(double quality_factor) { return quality_factor > QualityThreshold; }

}  // namespace framefit
