#pragma once

// The size and quality arithmetic as functions of numbers: no texts are written and no state is
// kept. Each either returns its result or throws ArithmeticError with a sentence naming the input
// at fault. Extended precision is the 80-bit long double; every rounding of an extended value to
// an integer goes to the nearest one, a tie to the even one, and keeps the low 32 bits; integer
// products wrap at 32 bits (64 in the quality factor) and are no error. The worked example throughout is
// a 720x576 frame shown at 1.33333, a target of 1000 kbit/s, 25.000 frames per second and a play
// time of 5400 s.

#include <cstdint>
#include <optional>
#include <string_view>

namespace framefit {

inline constexpr std::int32_t ReferenceFrameRate = 25;       // frame rate the size formula assumes
inline constexpr long double TargetBitsPerPixel = 0.25L;     // bits per pixel per frame to aim for
inline constexpr std::int32_t SizeStep = 16;                 // width and height are multiples of it
inline constexpr std::int32_t MinBitrateDivisor = 5000;      // pixels/s / 5000 = kbit/s at 0.2 bpp
inline constexpr std::int32_t MaxBitrateDivisor = 2000;      // pixels/s / 2000 = kbit/s at 0.5 bpp
inline constexpr long double QualityThreshold = 0.19L;       // the extended value nearest 0.19, just below it

struct FrameSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Lowest and highest suitable bitrates in kbit/s.
struct BitrateRange {
  std::int32_t MinBitrate = 0;
  std::int32_t MaxBitrate = 0;
  friend bool operator==(const BitrateRange&, const BitrateRange&) = default;
};

// Stored width / stored height of the frame from the two texts, each read by TextToInt, divided in
// extended precision and rounded once to a double: ("720", "576") -> 1.25.
// A height that reads 0 throws "The frame height is 0." (a division by zero; 0 / 0 is an invalid
// operation).
double FrameRatioFromTexts(std::string_view width_text, std::string_view height_text);

// The target bitrate in bit/s from the kbit/s text: TextToInt times 1000, wrapping at 32 bits.
// "1000" -> 1000000; "2147484" -> -2147483296; "" -> 0. Never fails.
std::int32_t BitsPerSecondFromText(std::string_view kbit_per_second_text);

// The aspect of the picture to recommend a size for: frame_width * (display_ratio / frame_ratio)
// / frame_height, the quotient first, all in extended precision, rounded once to a double. When the
// frame ratio is frame_width / frame_height this is in effect the display ratio:
// PictureAspect(720, 576, 1.33333, 1.25) -> 1.33333.
// Throws "The frame height is 0." for a zero height (a division by zero; an invalid operation when
// the numerator is 0 too), and "The aspect ratio of the picture is too large or too small to give
// a size." for a zero frame ratio or a value beyond range (a division by zero, an invalid operation
// or an overflow, as the failing step gives).
double PictureAspect(std::int32_t frame_width, std::int32_t frame_height, double display_ratio, double frame_ratio);

// The width that goes with a height at an aspect, a multiple of 16: height * aspect / 16 (the
// height in extended precision times the double aspect, then the division) rounded to a whole
// number, a halfway value to the even one, times 16, wrapping at 32 bits.
// WidthForHeight(352, 1.33333) -> 464 (29.33 steps); WidthForHeight(16, 2.5) -> 32, not 48 (2.5
// steps go to 2); WidthForHeight(16, 3.5) -> 64.
// A product beyond extended range throws an overflow, NaN or steps beyond 64 bits an invalid
// operation: "The aspect ratio of the picture is too large or too small to give a size."
std::int32_t WidthForHeight(std::int32_t height, double aspect);

// The size, multiples of 16, at which bits_per_second spends TargetBitsPerPixel on each pixel of
// each of ReferenceFrameRate frames while keeping the aspect. The height is sqrt(bits / 25 / aspect
// / 0.25) / 16 steps (the three divisions in this order, in extended precision) rounded to a whole
// number, a tie to the even one, times 16; the width is WidthForHeight of that rounded height.
// RecommendedSize(1.33333, 1000000) -> 464x352 (21.65 height steps);
// RecommendedSize(1.0, 250000) -> 192x192: 12.5 steps go to 12, not 13; 0 bit/s -> 0x0.
// Throws, each with its message:
// - aspect 0: "The aspect ratio of the picture is too large or too small to give a size." (a
//   division by zero; an invalid operation at 0 bit/s);
// - a negative quotient under the root, from a negative bitrate: "The target bitrate is negative or
//   too large."; from a negative aspect: "The aspect ratio of the picture is negative." (both an
//   invalid operation; a negative bitrate at a negative aspect gives a negative width instead);
// - a NaN aspect, height steps beyond 64 bits and WidthForHeight's errors: the too large or too
//   small message.
FrameSize RecommendedSize(double aspect, std::int32_t bits_per_second);

// The bitrates that give 0.2 and 0.5 bits per pixel at the size: w * h * n / 5000 and / 2000, the
// product wrapping at 32 bits, each quotient truncated toward zero. n, the whole frames per second,
// is TextToInt of at most the first four characters of the trimmed frame rate text:
// "25.000" -> 25, "119.880" -> 119, "12345" -> 1234, "abc" -> 0.
// BitrateRangeFor(464x352, "25.000") -> 816, 2041. A blank frame rate text gives no range.
std::optional<BitrateRange> BitrateRangeFor(FrameSize size, std::string_view frame_rate_text);

// Where the size a quality factor is worked out for came from; it decides the message when the
// size has no width or no height.
enum class SizeOrigin {
  Typed,        // "The size has no width or no height: write it as width:height, for example 512:384."
  Recommended,  // "The target bitrate is too low: the recommended size has no width or no height."
};

// Bits per pixel per frame: (bits_per_second * play time) / (w * h * n * play time), the
// products as 64-bit integers (w * h wraps at 32 bits first), divided in extended precision and
// rounded once to a double. n is TextToInt of the whole untrimmed frame rate text: only whole
// frames per second count, and a leading blank reads 0. The play time cancels out, sign and all,
// but must not be 0.
// QualityFactor(1000000, 464x352, "25.000", 5400, origin) -> 0.24490595611285265.
// A zero divisor is a division by zero (an invalid operation when the bits come to 0 as well),
// with the first of these messages that applies:
// - play time 0: "The play time is 0 seconds: enter the play time."
// - n is 0 from an empty text: "There is no frame rate: enter the frame rate."
// - n is 0 from a text with blanks at either end: "The frame rate \"<text>\" has blanks before the
//   number: remove them."
// - n is 0 otherwise: "The frame rate is below 1 frame per second."
// - a width or height of 0: the message of the origin;
// - otherwise the products wrapped to 0: "The frame size, frame rate and play time are too large
//   to work with."
double QualityFactor(std::int32_t bits_per_second, FrameSize size, std::string_view frame_rate_text,
                     std::int64_t play_time_seconds, SizeOrigin origin);

// Above QualityThreshold is good. The double nearest 0.19 lies above the threshold, so every factor
// of 0.19 or more is good: IsGoodQuality(0.19) -> true, IsGoodQuality(0.1898) -> false.
bool IsGoodQuality(double quality_factor);

}  // namespace framefit
