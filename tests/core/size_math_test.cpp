/*
 * Tests the size arithmetic helpers: frame ratio and bitrate read from text, the picture aspect,
 * widths rounded to 16-pixel steps, the recommended size, the bitrate range and the quality
 * factor. Each error case runs the call inside ExpectError with the expected ArithmeticErrorKind
 * and compares what it returns with the sentence shown to the user. Many expected values pin
 * 32-bit wrapping, round-half-to-even and extended-precision rounding, so they must match bit for
 * bit.
 */
#include "core/size_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/arithmetic_error.h"
#include "tests/core/expect_error.h"

namespace framefit {
namespace {

// Shared because a zero height gives the same sentence whether the kind is DivisionByZero (a
// nonzero width over 0) or InvalidOperation (0 over 0).
constexpr char HeightZero[] = "The frame height is 0.";
constexpr char AspectUnusable[] = "The aspect ratio of the picture is too large or too small to give a size.";

using Kind = ArithmeticErrorKind;

// 720 / 576 is exactly 1.25; "720x" and "480 px" are read by their leading digits, giving 720 /
// 480 = 1.5.
TEST(FrameRatioFromTexts, DividesInExtendedPrecisionThenRoundsOnce) {
  EXPECT_EQ(FrameRatioFromTexts("720", "576"), 1.25);
  EXPECT_EQ(FrameRatioFromTexts("720x", "480 px"), 1.5);
  EXPECT_EQ(FrameRatioFromTexts("-720", "576"), -1.25);
  // Rounded to 64 bits first, then to a double: not the nearest double, 0.89712335446123836.
  EXPECT_EQ(FrameRatioFromTexts("1840", "2051"), 0.89712335446123848);

  // The texts "" and "abc" both count as 0, so their quotient is 0 / 0 and the kind is
  // InvalidOperation rather than DivisionByZero.
  EXPECT_EQ(ExpectError([] { FrameRatioFromTexts("720", "0"); }, Kind::DivisionByZero), HeightZero);
  EXPECT_EQ(ExpectError([] { FrameRatioFromTexts("", "abc"); }, Kind::InvalidOperation), HeightZero);
}

// The fraction is dropped before multiplying: "1500.9" gives 1,500,000, not 1,500,900. 2,147,484 *
// 1000 = 2,147,484,000 passes 2^31 - 1 and wraps by 2^32 to -2,147,483,296.
TEST(BitsPerSecondFromText, KilobitsTimesAThousandWrappingAt32Bits) {
  EXPECT_EQ(BitsPerSecondFromText("1000"), 1000000);
  EXPECT_EQ(BitsPerSecondFromText("1500.9"), 1500000);
  EXPECT_EQ(BitsPerSecondFromText("-1000"), -1000000);
  EXPECT_EQ(BitsPerSecondFromText("2147484"), -2147483296);
  EXPECT_EQ(BitsPerSecondFromText(""), 0);
}

// When the frame ratio equals width / height (720 / 576 = 1.25), the pixels count as square and
// the display ratio comes back unchanged.
TEST(PictureAspect, IsTheDisplayRatioWhenTheFrameRatioComesFromTheSameSize) {
  EXPECT_EQ(PictureAspect(720, 576, 1.33333, 1.25), 1.33333);
  EXPECT_EQ(PictureAspect(720, 576, 1.77778, 1.25), 1.77778);
  EXPECT_EQ(PictureAspect(720, 480, 1.33333, 1.5), 1.33333);
  EXPECT_EQ(PictureAspect(0, 576, 1.33333, 1.25), 0.0);  // no error yet: the size fails on it
}

TEST(PictureAspect, Errors) {
  // The last case divides 1e308 by 1e-308: the quotient fits in extended precision but not in a
  // double, so the kind is Overflow.
  const struct {
    std::int32_t Width, Height;
    double DisplayRatio, FrameRatio;
    ArithmeticErrorKind Kind;
    const char* Message;
  } cases[] = {
      {720, 0, 1.33333, 1.25, Kind::DivisionByZero, HeightZero},
      {0, 0, 1.33333, 1.25, Kind::InvalidOperation, HeightZero},
      {720, 576, 1.33333, 0.0, Kind::DivisionByZero, AspectUnusable},
      {720, 576, 1e308, 1e-308, Kind::Overflow, AspectUnusable},  // fine in extended, too large for a double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DisplayRatio);
    EXPECT_EQ(ExpectError([&] { PictureAspect(c.Width, c.Height, c.DisplayRatio, c.FrameRatio); }, c.Kind),
              c.Message);
  }
}

// Width is height * aspect / 16 rounded half to even, times 16: 352 * 1.33333 / 16 = 29.33 steps,
// giving 29 * 16 = 464. 2^27 steps give 2^31, which wraps to INT32_MIN.
TEST(WidthForHeight, RoundsToTheNearestMultipleOf16AndTiesToTheEvenOne) {
  const struct {
    std::int32_t Height;
    double Aspect;
    std::int32_t Width;
  } cases[] = {
      {352, 1.33333, 464},  // 29.33 steps
      {16, 2.5, 32},        // 2.5 steps: 2, not 3
      {16, 3.5, 64},        // 3.5 steps: 4
      {16, 1.5, 32},
      {0, 1e300, 0},
      {16, 134217728.0, -2147483647 - 1},  // 2^27 steps of 16 wrap at 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(WidthForHeight(c.Height, c.Aspect), c.Width) << c.Height << " " << c.Aspect;

  // Height 0 with aspect 1e300 gives 0 steps and no error, but height 16 gives 1e300 steps, too
  // many to convert, so InvalidOperation.
  EXPECT_EQ(ExpectError([] { WidthForHeight(16, INFINITY); }, Kind::Overflow), AspectUnusable);
  EXPECT_EQ(ExpectError([] { WidthForHeight(16, NAN); }, Kind::InvalidOperation), AspectUnusable);
  EXPECT_EQ(ExpectError([] { WidthForHeight(16, 1e300); }, Kind::InvalidOperation), AspectUnusable);
}

// Height steps tie to even just as width steps do: 12.5 steps give 12 * 16 = 192 and 7.5 give 8 *
// 16 = 128.
TEST(RecommendedSize, WorkedExamplesAndHalfwaySteps) {
  const struct {
    double Aspect;
    std::int32_t BitsPerSecond;
    FrameSize Size;
  } cases[] = {
      {1.33333, 1000000, {464, 352}},
      {1.77778, 1000000, {544, 304}},  // 18.74999 height steps
      {1.33333, 1500000, {576, 432}},
      {1.0, 250000, {192, 192}},  // 12.5 height steps: 192, not 208
      {1.0, 90000, {128, 128}},   // 7.5
      {1.0, 10000, {32, 32}},     // 2.5
      {2.5, 4000, {32, 16}},      // one height step, 2.5 width steps: 32, not 48
      {1.0, 0, {0, 0}},
      {-1.0, -1000000, {-400, 400}},  // the two signs cancel under the root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BitsPerSecond);
    const FrameSize size = RecommendedSize(c.Aspect, c.BitsPerSecond);
    EXPECT_EQ(size, c.Size) << size.Width << ":" << size.Height;
    // The candidate table builds each width with WidthForHeight, so the recommended size must
    // agree with it or its row would not match.
    EXPECT_EQ(size.Width, WidthForHeight(size.Height, c.Aspect));  // the candidate sizes rely on it
  }
}

// The bitrate sign is checked before the aspect; with both aspect and bitrate 0 the kind is
// InvalidOperation, and with aspect 0 alone it is DivisionByZero.
TEST(RecommendedSize, Errors) {
  const struct {
    double Aspect;
    std::int32_t BitsPerSecond;
    ArithmeticErrorKind Kind;
    const char* Message;
  } cases[] = {
      {1.33333, -1000000, Kind::InvalidOperation, "The target bitrate is negative or too large."},
      {-1.33333, 1000000, Kind::InvalidOperation, "The aspect ratio of the picture is negative."},
      {0.0, 1000000, Kind::DivisionByZero, AspectUnusable},
      {0.0, 0, Kind::InvalidOperation, AspectUnusable},
      {1e-300, 1000000, Kind::InvalidOperation, AspectUnusable},  // height steps beyond 64 bits
      {NAN, 1000000, Kind::InvalidOperation, AspectUnusable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Aspect);
    EXPECT_EQ(ExpectError([&] { RecommendedSize(c.Aspect, c.BitsPerSecond); }, c.Kind), c.Message);
  }
}

// The frame rate is trimmed and only its first four characters are read as whole frames: "119.880"
// reads as "119." and "12345" as 1234. Empty or blank text gives no range, while "abc" reads as 0
// frames and gives {0, 0}. 65536 * 65536 is 2^32 pixels, which wraps to 0.
TEST(BitrateRangeFor, WholeFramesFromFourLeadingCharactersOfTheTrimmedText) {
  const struct {
    FrameSize Size;
    const char* FrameRate;
    std::optional<BitrateRange> Range;
  } cases[] = {
      {{464, 352}, "25.000", BitrateRange{816, 2041}},
      {{576, 432}, "29.970", BitrateRange{1443, 3608}},
      {{464, 352}, "\t 25.000\r", BitrateRange{816, 2041}},
      {{464, 352}, "119.880", BitrateRange{3887, 9718}},
      {{464, 352}, "12345", BitrateRange{40309, 100773}},  // 1234 frames
      {{464, 352}, "-25", BitrateRange{-816, -2041}},       // truncated toward zero
      {{464, 352}, "abc", BitrateRange{0, 0}},
      {{65536, 65536}, "25", BitrateRange{0, 0}},  // 2^32 pixels wrap to 0
      {{464, 352}, "", std::nullopt},
      {{464, 352}, " \t", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BitrateRangeFor(c.Size, c.FrameRate), c.Range) << '"' << c.FrameRate << '"';
}

// Quality is bits per second over width * height * frames per second: 1,000,000 / (464 * 352 * 25)
// = 1,000,000 / 4,083,200 = 0.2449. "29.970" counts 29 frames, giving 0.2111. A value counts as
// good from 0.19 up, so exactly 0.19 is good.
TEST(QualityFactor, BitsPerPixelPerFrameAndTheVerdict) {
  const struct {
    std::int32_t BitsPerSecond;
    FrameSize Size;
    const char* FrameRate;
    std::int64_t PlayTime;
    double Quality;
    bool Good;
  } cases[] = {
      {1000000, {464, 352}, "25.000", 5400, 0.24490595611285265, true},
      {1000000, {720, 576}, "25.000", 5400, 0.09645061728395062, false},
      {1000000, {464, 352}, "29.970", 5400, 0.2111258242352178, true},  // 29 whole frames
      {950000, {500, 400}, "25", 5400, 0.19, true},                    // exactly 0.19 is good
      {949000, {500, 400}, "25", 5400, 0.1898, false},
      {1000000, {464, 352}, "25.000", -60, 0.24490595611285265, true},  // the play time cancels out
      {-1000000, {464, 352}, "25.000", 5400, -0.24490595611285265, false},
      {0, {464, 352}, "25.000", 5400, 0.0, false},
      // All 12345 frames, where the bitrate range reads only 1234.
      {1000000, {464, 352}, "12345", 5400, 0.0004959618390296733, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Quality);
    const double quality = QualityFactor(c.BitsPerSecond, c.Size, c.FrameRate, c.PlayTime, SizeOrigin::Typed);
    EXPECT_EQ(quality, c.Quality);
    EXPECT_EQ(IsGoodQuality(quality), c.Good);
  }
  // The threshold lies between 0.19 and the double just below it.
  EXPECT_FALSE(IsGoodQuality(std::nextafter(0.19, 0.0)));
}

// The checks run in a fixed order, so each case sets only its own fault: zero play time wins over
// everything else. "0.5" has 0 whole frames, and 65536 * 65536 wraps to 0 pixels. With
// SizeOrigin::Recommended, an empty size is blamed on a bitrate that is too low rather than on the
// typed size.
TEST(QualityFactor, ZeroDivisorNamesTheInputAtFault) {
  const struct {
    std::int32_t BitsPerSecond;
    FrameSize Size;
    const char* FrameRate;
    std::int64_t PlayTime;
    SizeOrigin Origin;
    ArithmeticErrorKind Kind;
    const char* Message;
  } cases[] = {
      // The play time comes first, before a missing frame rate and an empty size.
      {1000000, {0, 0}, "", 0, SizeOrigin::Typed, Kind::InvalidOperation,
       "The play time is 0 seconds: enter the play time."},
      {1000000, {464, 352}, "", 5400, SizeOrigin::Typed, Kind::DivisionByZero,
       "There is no frame rate: enter the frame rate."},
      {1000000, {464, 352}, " 25", 5400, SizeOrigin::Typed, Kind::DivisionByZero,
       "The frame rate \" 25\" has blanks before the number: remove them."},
      {1000000, {464, 352}, "0.5", 5400, SizeOrigin::Typed, Kind::DivisionByZero,
       "The frame rate is below 1 frame per second."},
      {1000000, {0, 576}, "25", 5400, SizeOrigin::Typed, Kind::DivisionByZero,
       "The size has no width or no height: write it as width:height, for example 512:384."},
      {0, {0, 0}, "25", 5400, SizeOrigin::Recommended, Kind::InvalidOperation,
       "The target bitrate is too low: the recommended size has no width or no height."},
      {1000000, {65536, 65536}, "25", 5400, SizeOrigin::Typed, Kind::DivisionByZero,
       "The frame size, frame rate and play time are too large to work with."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(ExpectError([&] { QualityFactor(c.BitsPerSecond, c.Size, c.FrameRate, c.PlayTime, c.Origin); },
                          c.Kind),
              c.Message);
  }
}

}  // namespace
}  // namespace framefit
