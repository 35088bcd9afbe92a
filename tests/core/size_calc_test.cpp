/*
 * Tests the size calculator, which turns an analysed file and a target bitrate into a recommended
 * width:height, a minimum and a maximum bitrate, and a quality factor with a verdict, all written
 * into named text boxes. The Calc fixture pairs a MediaState, shaped as an analysis would leave
 * it, with an in-memory set of box texts. CalcSize writes the size box first, then the two bitrate
 * labels, then the quality labels, and the error tests pin down which boxes a failing step leaves
 * changed. CheckNewSize judges a size typed into the size box, and SizeTableInputsFor gathers the
 * same inputs for a table of candidate sizes.
 */
#include "core/size_calc.h"

#include <gtest/gtest.h>

#include <string>

#include "core/arithmetic_error.h"
#include "core/number_text.h"
#include "tests/core/expect_error.h"

namespace framefit {
namespace {

struct Calc {
  MediaState State;
  MemoryTexts Texts;

  // With the bitrate box preset to 1000 kbit/s, every test has a usable target unless it
  // overwrites the box.
  Calc() { Texts.WriteText(TextName::BitrateEdit, "1000"); }
  // The state an analysis of a width x height file with the given display ratio leaves behind.
  Calc& File(const char* width, const char* height, double display_ratio, const char* frame_rate,
             std::int64_t play_time = 5400) {
    State.WidthText = width;
    State.HeightText = height;
    // The frame ratio is width over height, computed in long double and stored as a double. For
    // example, 720 / 576 = 1.25.
    State.FrameRatio = static_cast<double>(static_cast<long double>(TextToInt(width)) / TextToInt(height));
    State.DisplayRatio = display_ratio;
    State.FrameRateText = frame_rate;
    // The default of 5400 seconds is 90 minutes.
    State.PlayTimeSeconds = play_time;
    return *this;
  }
  Calc& Set(TextName name, const char* text) {
    Texts.WriteText(name, text);
    return *this;
  }
  std::string operator[](TextName name) const { return Texts.ReadText(name); }
};

// The verdict labels are compared verbatim.
constexpr char Good[] = "Quality is good";
constexpr char Bad[] = "Quality is bad. change the size or the bitrate";

// Each row runs CalcSize, and the report must agree with the boxes. The factor is bits per second
// over pixels per second at the full frame rate: 1,000,000 / (464 * 352 * 25) ≈ 0.245. The bitrate
// columns fit pixels per frame times the whole-number frame rate n, times 0.2 and 0.5, over 1000,
// cut to an integer. For example, 163328 * 25 * 0.2 / 1000 = 816.64 gives 816, and with "29.970" n
// is 29, so 248832 * 29 * 0.2 / 1000 gives 1443.
TEST(CalcSize, WorkedExamples) {
  const struct {
    const char *Width, *Height;
    double DisplayRatio;
    const char *FrameRate, *Bitrate;
    std::int64_t PlayTime;
    const char *Size, *Min, *Max, *Verdict, *Factor;
  } cases[] = {
      {"720", "576", 1.33333, "25.000", "1000", 5400, "464:352", "816", "2041", Good, "0.245"},
      {"720", "576", 1.77778, "25.000", "1000", 5400, "544:304", "826", "2067", Good, "0.242"},
      {"720", "480", 1.33333, "29.970", "1500", 1800, "576:432", "1443", "3608", Good, "0.208"},
      // s exactly 12.5, 7.5 and 2.5: the height goes to the even multiple of 16.
      {"640", "640", 1.0, "25", "250", 5400, "192:192", "184", "460", Good, "0.271"},
      {"640", "640", 1.0, "25", "90", 5400, "128:128", "81", "204", Good, "0.220"},
      {"640", "640", 1.0, "25", "10", 5400, "32:32", "5", "12", Good, "0.391"},
      // Four leading characters give n = 1234; the factor uses all of 12345.
      {"720", "576", 1.33333, "12345", "1000", 5400, "464:352", "40309", "100773", Bad, "0.000"},
  };
  for (const auto& c : cases) {
    Calc calc;
    calc.File(c.Width, c.Height, c.DisplayRatio, c.FrameRate, c.PlayTime).Set(TextName::BitrateEdit, c.Bitrate);
    CalcReport report;
    CalcSize(calc.State, calc.Texts, &report);
    SCOPED_TRACE(c.Size);
    EXPECT_EQ(calc[TextName::RecommendEdit], c.Size);
    EXPECT_EQ(calc[TextName::MinBitrateLabel], std::string("Min Bitrate: ") + c.Min);
    EXPECT_EQ(calc[TextName::MaxBitrateLabel], std::string("Max Bitrate: ") + c.Max);
    EXPECT_EQ(calc[TextName::QualityFactorLabel], std::string("Quality factor:  ") + c.Factor);
    EXPECT_EQ(calc[TextName::QualityVerdictLabel], c.Verdict);
    ASSERT_TRUE(report.Size && report.MinBitrate && report.MaxBitrate && report.QualityGood);
    EXPECT_EQ(IntToText(report.Size->Width) + ":" + IntToText(report.Size->Height), c.Size);
    EXPECT_EQ(IntToText(*report.MinBitrate), c.Min);
    EXPECT_EQ(IntToText(*report.MaxBitrate), c.Max);
    EXPECT_EQ(*report.QualityGood, std::string(c.Verdict) == Good);
  }
}

// Each of the three missing inputs must stop CalcSize before it writes any box.
TEST(CalcSize, WritesNothingWithoutARatioOrWidth) {
  for (int which = 0; which < 3; ++which) {
    Calc calc;
    calc.File("720", "576", 1.33333, "25.000");
    if (which == 0) calc.State.DisplayRatio = 0.0;
    if (which == 1) calc.State.FrameRatio = 0.0;
    if (which == 2) calc.State.WidthText.clear();
    for (auto name : {TextName::RecommendEdit, TextName::MinBitrateLabel, TextName::MaxBitrateLabel,
                      TextName::QualityFactorLabel, TextName::QualityVerdictLabel})
      calc.Set(name, "before");
    CalcSize(calc.State, calc.Texts);
    EXPECT_EQ(calc[TextName::RecommendEdit], "before");
    EXPECT_EQ(calc[TextName::MinBitrateLabel], "before");
    EXPECT_EQ(calc[TextName::QualityVerdictLabel], "before");
  }
}

// With a blank frame rate the size is still written and the minimum label is emptied. Nothing
// after that changes.
TEST(CalcSize, BlankFrameRateStopsAfterTheSize) {
  for (const char* rate : {"", " \t"}) {
    Calc calc;
    calc.File("720", "576", 1.33333, rate);
    calc.Set(TextName::MinBitrateLabel, "old min").Set(TextName::MaxBitrateLabel, "old max");
    calc.Set(TextName::QualityFactorLabel, "old factor").Set(TextName::QualityVerdictLabel, "old verdict");
    CalcSize(calc.State, calc.Texts);
    EXPECT_EQ(calc[TextName::RecommendEdit], "464:352");
    EXPECT_EQ(calc[TextName::MinBitrateLabel], "");
    EXPECT_EQ(calc[TextName::MaxBitrateLabel], "old max");
    EXPECT_EQ(calc[TextName::QualityFactorLabel], "old factor");
    EXPECT_EQ(calc[TextName::QualityVerdictLabel], "old verdict");
  }
}

TEST(CalcSize, ErrorsLeaveWhatWasWrittenBeforeTheFailingStep) {
  {  // A negative bitrate: the size and the minimum are emptied, nothing else changes.
    Calc calc;
    calc.File("720", "576", 1.33333, "25.000").Set(TextName::BitrateEdit, "-1000");
    calc.Set(TextName::RecommendEdit, "1:1").Set(TextName::MinBitrateLabel, "m").Set(TextName::MaxBitrateLabel, "M");
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::InvalidOperation),
              "The target bitrate is negative or too large.");
    EXPECT_EQ(calc[TextName::RecommendEdit], "");
    EXPECT_EQ(calc[TextName::MinBitrateLabel], "");
    EXPECT_EQ(calc[TextName::MaxBitrateLabel], "M");
  }
  {  // 2147484 kbit/s wraps to a negative bit rate.
    Calc calc;
    calc.File("720", "576", 1.33333, "25.000").Set(TextName::BitrateEdit, "2147484");
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::InvalidOperation),
              "The target bitrate is negative or too large.");
  }
  {  // A height that reads 0.
    Calc calc;
    calc.File("720", "576", 1.33333, "25.000");
    calc.State.HeightText = "0";
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::DivisionByZero),
              "The frame height is 0.");
    EXPECT_EQ(calc[TextName::RecommendEdit], "");
  }
  {  // A width that does not read as a number gives the aspect 0; the error names the width.
    Calc calc;
    calc.File("720", "576", 1.33333, "25.000");
    calc.State.WidthText = "abc";
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::DivisionByZero),
              "The frame width is 0.");
    EXPECT_EQ(calc[TextName::RecommendEdit], "");
    calc.Set(TextName::BitrateEdit, "0");
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::InvalidOperation),
              "The frame width is 0.");
  }
  {  // An aspect too small for a double is 0 as well, but the width is not at fault.
    Calc calc;
    calc.File("720", "576", 4.9e-324, "25.000");
    calc.State.FrameRatio = 1e300;
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::DivisionByZero),
              "The aspect ratio of the picture is too large or too small to give a size.");
  }
  {  // Bitrate 0: size 0:0 and bitrates 0 are written, then the quality check has no pixels.
    Calc calc;
    calc.File("720", "576", 1.33333, "25.000").Set(TextName::BitrateEdit, "");
    calc.Set(TextName::QualityVerdictLabel, "old");
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::InvalidOperation),
              "The target bitrate is too low: the recommended size has no width or no height.");
    // These three boxes show that the failure comes only after the size and both bitrate labels
    // were written.
    EXPECT_EQ(calc[TextName::RecommendEdit], "0:0");
    EXPECT_EQ(calc[TextName::MinBitrateLabel], "Min Bitrate: 0");
    EXPECT_EQ(calc[TextName::MaxBitrateLabel], "Max Bitrate: 0");
    EXPECT_EQ(calc[TextName::QualityVerdictLabel], "old");
  }
  {  // A display ratio so small that the height does not fit in 64 bits.
    Calc calc;
    calc.File("720", "576", 1e-300, "25.000");
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, ArithmeticErrorKind::InvalidOperation),
              "The aspect ratio of the picture is too large or too small to give a size.");
  }
}

// The factor is bits per second over width * height * frame rate. For example, 950000 / (500 * 400
// * 25) = 0.19 exactly, which still counts as good. The play time cancels out, even when negative.
// The size text is read up to the end of the height digits, so "720:576x" and "720:576:1" act as
// 720:576.
TEST(EvaluateQuality, FactorAndVerdict) {
  const struct {
    const char *Size, *FrameRate, *Bitrate;
    std::int64_t PlayTime;
    double Quality;
    const char *Verdict, *Factor;
  } cases[] = {
      {"464:352", "25.000", "1000", 5400, 0.24490595611285265, Good, "0.245"},
      {"720:576", "25.000", "1000", 5400, 0.09645061728395062, Bad, "0.096"},
      {"464:352", "29.970", "1000", 5400, 0.2111258242352178, Good, "0.211"},
      {"500:400", "25", "950", 5400, 0.19, Good, "0.190"},  // exactly 0.19 is good
      {"500:400", "25", "949", 5400, 0.1898, Bad, "0.190"},
      {"500:400", "25", "951", 5400, 0.1902, Good, "0.190"},
      {"464:352", "25.000", "1000", 60, 0.24490595611285265, Good, "0.245"},  // the play time cancels out
      {"464:352", "25.000", "1000", -5400, 0.24490595611285265, Good, "0.245"},
      {"464:352", "25.000", "0", 5400, 0.0, Bad, "0.000"},
      {"464:352", "25.000", "-1000", 5400, -0.24490595611285265, Bad, "-0.245"},
      {"720:576x", "25.000", "1000", 5400, 0.09645061728395062, Bad, "0.096"},
      {"720:576:1", "25.000", "1000", 5400, 0.09645061728395062, Bad, "0.096"},
  };
  for (const auto& c : cases) {
    Calc calc;
    calc.State.PlayTimeSeconds = c.PlayTime;
    calc.State.FrameRateText = c.FrameRate;
    calc.Set(TextName::BitrateEdit, c.Bitrate).Set(TextName::RecommendEdit, c.Size);
    CalcReport report;
    CheckNewSize(calc.State, calc.Texts, &report);
    SCOPED_TRACE(std::string(c.Size) + " " + c.Bitrate);
    ASSERT_TRUE(report.QualityFactor.has_value());
    EXPECT_EQ(*report.QualityFactor, c.Quality);
    EXPECT_EQ(calc[TextName::QualityVerdictLabel], c.Verdict);
    EXPECT_EQ(calc[TextName::QualityFactorLabel], std::string("Quality factor:  ") + c.Factor);
  }
}

// On the first call the state has no play time or frame rate, so both are taken from the boxes and
// stored. On the second call the stored 5400 s and 25 fps win over the boxes: 0.245 is 464x352 at
// 25 fps, not at 1 fps.
TEST(EvaluateQuality, TakesPlayTimeAndFrameRateFromTheBoxesOnceAndKeepsThem) {
  Calc calc;
  calc.Set(TextName::PlayTimeEdit, "5400").Set(TextName::FrameRateEdit, "25").Set(TextName::RecommendEdit, "720:576");
  CheckNewSize(calc.State, calc.Texts);
  EXPECT_EQ(calc[TextName::QualityFactorLabel], "Quality factor:  0.096");
  EXPECT_EQ(calc[TextName::QualityVerdictLabel], Bad);
  EXPECT_EQ(calc.State.PlayTimeSeconds, 5400);
  EXPECT_EQ(calc.State.FrameRateText, "25");

  calc.Set(TextName::PlayTimeEdit, "60").Set(TextName::FrameRateEdit, "1").Set(TextName::RecommendEdit, "464:352");
  CheckNewSize(calc.State, calc.Texts);
  EXPECT_EQ(calc.State.PlayTimeSeconds, 5400);
  EXPECT_EQ(calc[TextName::QualityFactorLabel], "Quality factor:  0.245");
}

// An empty bitrate or size returns before anything is read into the state or written to a label.
TEST(CheckNewSize, EmptyBitrateOrSizeChangesNothing) {
  for (const char* empty : {"bitrate", "size"}) {
    Calc calc;
    calc.Set(TextName::PlayTimeEdit, "5400").Set(TextName::FrameRateEdit, "25");
    calc.Set(TextName::RecommendEdit, "720:576").Set(TextName::QualityFactorLabel, "old");
    calc.Set(empty == std::string("size") ? TextName::RecommendEdit : TextName::BitrateEdit, "");
    CheckNewSize(calc.State, calc.Texts);
    EXPECT_EQ(calc[TextName::QualityFactorLabel], "old");
    EXPECT_EQ(calc.State.PlayTimeSeconds, 0);
    EXPECT_EQ(calc.State.FrameRateText, "");
  }
}

// A blank after the colon makes the height read 0, just as TextToInt reads " 5" as 0. Zero play
// time, a rate below 1, a missing rate, a leading blank and an oversize product each get their own
// message, and no label is touched.
TEST(CheckNewSize, ZeroDivisorNamesTheInputAtFault) {
  const struct {
    const char *Size, *FrameRate;
    std::int64_t PlayTime;
    ArithmeticErrorKind Kind;
    const char* Message;
  } cases[] = {
      {"720x576", "25", 5400, ArithmeticErrorKind::DivisionByZero,
       "The size has no width or no height: write it as width:height, for example 512:384."},
      {"720: 576", "25", 5400, ArithmeticErrorKind::DivisionByZero,
       "The size has no width or no height: write it as width:height, for example 512:384."},
      {"720:576", "25", 0, ArithmeticErrorKind::InvalidOperation, "The play time is 0 seconds: enter the play time."},
      {"720:576", "0.5", 5400, ArithmeticErrorKind::DivisionByZero, "The frame rate is below 1 frame per second."},
      {"720:576", "", 5400, ArithmeticErrorKind::DivisionByZero, "There is no frame rate: enter the frame rate."},
      {"720:576", " 25", 5400, ArithmeticErrorKind::DivisionByZero,
       "The frame rate \" 25\" has blanks before the number: remove them."},
      {"65536:65536", "25", 5400, ArithmeticErrorKind::DivisionByZero,
       "The frame size, frame rate and play time are too large to work with."},
  };
  for (const auto& c : cases) {
    Calc calc;
    calc.State.PlayTimeSeconds = c.PlayTime;
    calc.Set(TextName::FrameRateEdit, c.FrameRate).Set(TextName::RecommendEdit, c.Size);
    calc.Set(TextName::QualityVerdictLabel, "old verdict").Set(TextName::QualityFactorLabel, "old factor");
    EXPECT_EQ(ExpectError([&] { CheckNewSize(calc.State, calc.Texts); }, c.Kind), c.Message);
    EXPECT_EQ(calc[TextName::QualityVerdictLabel], "old verdict");
    EXPECT_EQ(calc[TextName::QualityFactorLabel], "old factor");
    EXPECT_EQ(calc.State.FrameRateText, c.FrameRate);  // the fill happened before the failing step
  }
}

// A box whose text has no digit reads as 0 as before, but the message says it is not a number.
TEST(CalcSize, ATextWithoutDigitsIsNotANumber) {
  const struct {
    const char *Bitrate, *PlayTimeBox, *FrameRate;
    std::int64_t PlayTime;
    ArithmeticErrorKind Kind;
    const char* Message;
  } cases[] = {
      {"abc", "", "25", 5400, ArithmeticErrorKind::InvalidOperation, "The target bitrate \"abc\" is not a number."},
      {"1000", "abc", "25", 0, ArithmeticErrorKind::InvalidOperation, "The play time \"abc\" is not a number."},
      {"1000", "", "abc", 5400, ArithmeticErrorKind::DivisionByZero, "The frame rate \"abc\" is not a number."},
      // Empty texts, and texts with digits that read 0, keep the messages that ask for a value.
      {"", "", "25", 5400, ArithmeticErrorKind::InvalidOperation,
       "The target bitrate is too low: the recommended size has no width or no height."},
      {"1000", "", "25", 0, ArithmeticErrorKind::InvalidOperation, "The play time is 0 seconds: enter the play time."},
      {"1000", "x0", "25", 0, ArithmeticErrorKind::InvalidOperation, "The play time is 0 seconds: enter the play time."},
  };
  for (const auto& c : cases) {
    Calc calc;
    // A state play time of 0 makes the calculator read the play time box, while 5400 leaves that
    // box unused.
    calc.File("720", "576", 1.33333, c.FrameRate, c.PlayTime).Set(TextName::BitrateEdit, c.Bitrate);
    calc.Set(TextName::PlayTimeEdit, c.PlayTimeBox);
    EXPECT_EQ(ExpectError([&] { CalcSize(calc.State, calc.Texts); }, c.Kind), c.Message) << c.Bitrate;
    // The size is written before the judging fails, as before.
    EXPECT_FALSE(calc[TextName::RecommendEdit].empty());
  }
}

// This reads the same inputs CalcSize would, falling back to the boxes for a missing play time or
// frame rate, but it never stores them in the state. BitsPerSecond is the box value in kbit/s
// times 1000.
TEST(SizeTableInputsFor, ReadsTheFileAndTheBoxesAsTheCalculationDoesAndKeepsNothing) {
  Calc calc;
  EXPECT_FALSE(SizeTableInputsFor(calc.State, calc.Texts));  // nothing analysed

  calc.File("720", "576", 1.33333, "25.000");
  std::optional<SizeTableInputs> inputs = SizeTableInputsFor(calc.State, calc.Texts);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->Aspect, 1.33333);
  EXPECT_EQ(inputs->BitsPerSecond, 1000000);
  EXPECT_EQ(inputs->SourceHeight, 576);
  EXPECT_EQ(inputs->FrameRateText, "25.000");
  EXPECT_EQ(inputs->PlayTimeSeconds, 5400);
  // The table's recommended row is the one CalcSize writes.
  CalcSize(calc.State, calc.Texts);
  bool found = false;
  for (const SizeCandidate& row : CandidateSizes(*inputs)) {
    // Only a recommended row is compared, so found ends up true when that row's size matches the
    // size box.
    if (row.Recommended) found = IntToText(row.Size.Width) + ":" + IntToText(row.Size.Height) == calc[TextName::RecommendEdit];
  }
  EXPECT_TRUE(found);

  // A file without play time or frame rate: the boxes', and the state stays without them.
  calc.File("720", "576", 1.33333, "", 0).Set(TextName::PlayTimeEdit, "60").Set(TextName::FrameRateEdit, "30");
  inputs = SizeTableInputsFor(calc.State, calc.Texts);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->PlayTimeSeconds, 60);
  EXPECT_EQ(inputs->FrameRateText, "30");
  EXPECT_EQ(calc.State.PlayTimeSeconds, 0);
  EXPECT_EQ(calc.State.FrameRateText, "");

  // A zero frame ratio gives std::nullopt, just as it makes CalcSize write nothing.
  calc.State.FrameRatio = 0.0;
  EXPECT_FALSE(SizeTableInputsFor(calc.State, calc.Texts));
}

}  // namespace
}  // namespace framefit
