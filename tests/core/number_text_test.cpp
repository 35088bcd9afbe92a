/*
 * Pins down the text and number helpers that read the boxes and write the labels. They cover
 * integer reading that wraps at 32 bits, trimming, strict readers for decimals, ratios and play
 * times, a lenient leading-number parser, fixed-point and three-decimal formatting, thousands
 * grouping and ties-to-even rounding. Each test feeds literal text or numbers and compares exact
 * results, so the expected values are the contract. The strict readers answer std::nullopt for
 * anything they do not accept, while the lenient ones read the longest leading number and give 0
 * when there is none.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/arithmetic_error.h"

namespace framefit {
namespace {

// Only a sign and digits at the very start count, so a leading blank gives 0 while trailing text
// is ignored, and "25.000" stops at the dot. The value wraps modulo 2^32 into the signed range.
// For example, 99999999999 - 23 * 4294967296 = 1215752191, and 2147483648 comes out as the minimum
// int32.
TEST(TextToInt, ReadsLeadingIntegerAndWrapsAt32Bits) {
  const struct {
    const char* Text;
    std::int32_t Expected;
  } cases[] = {
      {"720", 720},   {"25.000", 25}, {"+7", 7},       {"-12", -12},  {" 5", 0},
      {"5 ", 5},      {"", 0},        {"-", 0},        {"--5", 0},    {"12abc", 12},
      {"2147483647", 2147483647},     {"2147483648", -2147483647 - 1}, {"4294967296", 0},
      {"4294967297", 1}, {"-2147483648", -2147483647 - 1}, {"99999999999", 1215752191},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(IntToText, WritesPlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
}

// The cases cover codes 0, 9, 13, 31 and 32 being stripped from both ends. Blanks inside the text
// stay.
TEST(TrimText, RemovesControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(TrimText("\t 25.000\r"), "25.000");
  EXPECT_EQ(TrimText("1 000"), "1 000");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(TrimText("\xA0" "25"), "\xA0" "25");  // code 160 is not a blank
  EXPECT_EQ(TrimText(std::string("\0" "7\x1f", 3)), "7");
}

// This is the strict field reader. Blanks around the number are allowed, and an empty or all-blank
// field reads 0. Signs, exponents, clock times, a lone dot, a second dot and blanks inside all
// give std::nullopt.
TEST(ReadDecimalField, PlainDecimalsWithBlanksAroundAndNothingElse) {
  const struct {
    const char* Text;
    std::optional<long double> Value;
  } reads[] = {
      {"5400", 5400.0L}, {" 12.5 ", 12.5L}, {"5.", 5.0L}, {".5", 0.5L}, {"", 0.0L}, {"  ", 0.0L},
      {"1:30:00", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt}, {"1e3", std::nullopt},
      {".", std::nullopt}, {"1.2.3", std::nullopt}, {"1 000", std::nullopt},
  };
  for (const auto& read : reads) EXPECT_EQ(ReadDecimalField(read.Text), read.Value) << read.Text;
  // The same value as a duration of 2040 ms over 1000, to the last bit.
  EXPECT_EQ(ReadDecimalField("2.04"), 2040.0L / 1000);
  // Like 2.04, 1.522 must be the very value that 1522 ms over 1000 gives, so a typed duration and
  // a measured one compare equal.
  EXPECT_EQ(ReadDecimalField("1.522"), 1522.0L / 1000);

  // Unlike ReadDecimalField, IsPlainDecimal trims nothing and has no empty case: surrounding
  // blanks and the empty text are both rejected.
  for (const char* plain : {"16", "2.35", ".5", "5."}) EXPECT_TRUE(IsPlainDecimal(plain)) << plain;
  for (const char* other : {"", ".", "-5", " 5", "5 ", "1e3", "1.2.3", "16:9", "\xd9"})
    EXPECT_FALSE(IsPlainDecimal(other)) << other;
}

// The value is rounded to three places, then trailing fractional zeros and a bare dot are dropped.
// For example, 29.97002997 gives 29.970 and then 29.97, and 5400.0005 rounds up to 5400.001.
TEST(DecimalText, AtMostThreeDecimalsWithoutTrailingZeros) {
  EXPECT_EQ(DecimalText(2040.0L / 1000), "2.04");
  EXPECT_EQ(DecimalText(128.0L), "128");
  EXPECT_EQ(DecimalText(0.0L), "0");
  EXPECT_EQ(DecimalText(5400.0005L), "5400.001");
  EXPECT_EQ(DecimalText(29.97002997L), "29.97");
  EXPECT_EQ(DecimalText(100.0L), "100");  // the zeros of the whole part stay
}

// Only the digits before the dot are grouped, and the sign stays in front. For example, -1234567
// becomes -1,234,567, while the fraction of 1000.0001 is left as it is.
TEST(GroupThousands, GroupsTheWholePartByThrees) {
  EXPECT_EQ(GroupThousands("50050.6"), "50,050.6");
  EXPECT_EQ(GroupThousands("-1234567"), "-1,234,567");
  EXPECT_EQ(GroupThousands("-123"), "-123");
  EXPECT_EQ(GroupThousands("999"), "999");
  EXPECT_EQ(GroupThousands("1000.0001"), "1,000.0001");
  EXPECT_EQ(GroupThousands(""), "");
}

// Exact halves go to the even neighbour: 12.5 gives 12 but 7.5 gives 8. Other values go to the
// nearest integer, so 21.65 gives 22. INT64_MIN itself is representable and is accepted.
TEST(RoundToInt, TiesGoToEven) {
  EXPECT_EQ(RoundToInt(12.5L), 12);
  EXPECT_EQ(RoundToInt(7.5L), 8);
  EXPECT_EQ(RoundToInt(2.5L), 2);
  EXPECT_EQ(RoundToInt(-2.5L), -2);
  EXPECT_EQ(RoundToInt(21.65L), 22);
  EXPECT_EQ(RoundToInt(-9223372036854775808.0L), INT64_MIN);
}

// 2^63 is the first value above the int64 range. Values below INT64_MIN and NaN fail the same way,
// and the caller's message comes back as what().
TEST(RoundToInt, ValueOutside64BitsIsAnInvalidOperation) {
  for (long double value : {9223372036854775808.0L, -9223372036854775810.0L, 1e30L, NAN * 1.0L}) {
    try {
      RoundToInt(value, "too big");
      FAIL() << static_cast<double>(value);
    } catch (const ArithmeticError& error) {
      EXPECT_EQ(error.kind(), ArithmeticErrorKind::InvalidOperation);
      EXPECT_STREQ(error.what(), "too big");
    }
  }
}

// This parser is lenient. It skips leading spaces but not a tab, accepts a sign and an exponent,
// and drops an exponent that has no digits ("1.5e" reads 1.5). It stops at the first character
// that cannot extend the number, such as a colon, slash, comma or second dot. Text with no number
// reads 0.
TEST(ParseDecimal, ReadsWholeTextOrItsLongestLeadingNumber) {
  const struct {
    const char* Text;
    double Expected;
  } cases[] = {
      {"1.33333", 1.33333}, {"1.77778", 1.77778}, {"-0.5", -0.5}, {"1e2", 100.0}, {" 1.5", 1.5},
      {"1.5 ", 1.5},        {".5", 0.5},          {"5.", 5.0},    {".", 0.0},     {"2.35:1", 2.35},
      {"16:9", 16.0},       {"4/3", 4.0},         {"abc", 0.0},   {"", 0.0},      {"-", 0.0},
      {"\t1.5", 0.0},       {"1.333", 1.333},     {"2.5E-1", 0.25}, {"+12e+1", 120.0},
      {"1.5e", 1.5},        {"2E+", 2.0},         {"1.2.3", 1.2}, {"1,5", 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(ParseDecimal, GathersDigitsAsOneNumberThenScalesOnce) {
  // 1.33333 is 133333 / 10^5 in extended precision, then rounded to a double: the correctly
  // rounded double, the same as the compiler's literal.
  EXPECT_EQ(ParseDecimal("0.1"), 0.1);
  // An 18-digit integer must come back exactly, which holds only if the digits are gathered into
  // one number before any scaling.
  EXPECT_EQ(ParseDecimal("123456789012345678"), 123456789012345678.0);
  EXPECT_EQ(ParseDecimal("1e308"), 1e308);
  EXPECT_TRUE(std::isinf(ParseDecimal("1e400")));  // beyond a double: no crash
  // A zero mantissa gives 0 whatever the exponent, even one that would overflow on its own.
  EXPECT_EQ(ParseDecimal("0e99999999999"), 0.0);
  EXPECT_EQ(ParseDecimal("1" + std::string(5000, '0') + "e-5000"), INFINITY);  // never NaN
}

// The value is first written to 18 significant digits. That decimal text is then rounded half away
// from zero, so 0.0625 gives 0.063 and 0.3125 gives 0.313, not the even neighbours. Negative
// values, and negative zero, keep their minus sign.
TEST(FormatFixed, RoundsHalfAwayFromZeroOnThe18DigitDecimal) {
  const struct {
    long double Value;
    int Decimals;
    const char* Expected;
  } cases[] = {
      {0.24490595611285265, 3, "0.245"},
      {0.19, 3, "0.190"},
      {0.0, 3, "0.000"},
      {0.0625, 3, "0.063"},
      {0.3125, 3, "0.313"},
      {0.1235, 3, "0.124"},  // the double nearest 0.1235 lies just below it
      {0.2345, 3, "0.234"},  // ... and this one reads 0.23449999999999999
      {9.9996, 3, "10.000"},
      {1234.5, 3, "1234.500"},
      {-0.0004, 3, "-0.000"},
      {-0.0, 3, "-0.000"},
      {-0.24490595611285265, 3, "-0.245"},
      {0.1898, 3, "0.190"},
      {2.5, 0, "3"},
      {4611686018427387904.0L, 3, "4611686018427387900.000"},  // 18 digits, then zeros
      {999999999999999999.5L, 3, "1000000000000000000.000"},
      {1e-30L, 3, "0.000"},
      {0.1, 20, "0.10000000000000001000"},  // the double 0.1 to 17 places, then zeros
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.Value, c.Decimals), c.Expected) << static_cast<double>(c.Value);
}

// Non-finite values get these fixed spellings instead of digits.
TEST(FormatFixed, NonFiniteValues) {
  EXPECT_EQ(FormatFixed(INFINITY, 3), "+Inf");
  EXPECT_EQ(FormatFixed(-INFINITY, 3), "-Inf");
  EXPECT_EQ(FormatFixed(NAN, 3), "Nan");
}

// These functions return the leading text that looks like a number, without converting it. That is
// an optional sign followed by digits, plus one dot for the decimal form; exponents are not
// included. A lone sign is returned as it is, and a leading blank gives the empty text.
TEST(LeadingNumberText, WhatTheBoxesRead) {
  const struct {
    const char* Text;
    const char* Integer;
    const char* Decimal;
  } cases[] = {
      {"1000", "1000", "1000"},     {"1,000", "1", "1"},       {"1.5M", "1", "1.5"},
      {"1e3", "1", "1"},            {"-5x", "-5", "-5"},       {"+25", "+25", "+25"},
      {" 25", "", ""},              {"abc", "", ""},           {"", "", ""},
      {"30000/1001", "30000", "30000"}, {"1.5.2", "1", "1.5"}, {"29,97", "29", "29"},
      {"1:30:00", "1", "1"},        {"-", "-", "-"},           {"--5", "-", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingIntegerText(c.Text), c.Integer) << c.Text;
    EXPECT_EQ(LeadingDecimalText(c.Text), c.Decimal) << c.Text;
  }
}

// Each side must be unsigned digits with at most one dot and no blanks. A missing side, a second
// slash, a colon, a sign, an exponent or a zero denominator gives std::nullopt.
TEST(ReadRatio, TwoPlainDecimalsAroundASlash) {
  EXPECT_EQ(ReadRatio("24000/1001"), 24000.0L / 1001.0L);
  EXPECT_EQ(ReadRatio("30000/1001"), 30000.0L / 1001.0L);
  EXPECT_EQ(ReadRatio("25/1"), 25.0L);
  EXPECT_EQ(ReadRatio("2.5/1"), 2.5L);
  for (const char* text : {"25", "25/0", "25/0.0", "24000:1001", "/1", "1/", "1/2/3", " 25/1", "25/1 ", "-25/1", "1e3/1"})
    EXPECT_EQ(ReadRatio(text), std::nullopt) << text;
  const std::string huge(6000, '9');  // beyond extended range: infinite over infinite is no number
  EXPECT_EQ(ReadRatio(huge + "/" + huge), std::nullopt);
  // A finite denominator does not rescue an infinite numerator.
  EXPECT_EQ(ReadRatio(huge + "/1"), std::nullopt);
}

// Plain seconds are read like ReadDecimalField, except that empty text is rejected. A clock time
// is h:mm:ss with an optional fraction: hours may have any number of digits, and minutes and
// seconds need exactly two digits below 60. For example, 01:02:03.250 is 3600 + 120 + 3.25 =
// 3723.25.
TEST(ReadPlayTime, SecondsOrAClockTime) {
  const struct {
    const char* Text;
    std::optional<long double> Seconds;
  } cases[] = {
      {"79.5", 79.5L},          {" 60 ", 60.0L},          {"5400", 5400.0L},     {"1:30:00", 5400.0L},
      {"0:01:19.5", 79.5L},     {"100:00:00", 360000.0L}, {"0:00:02.04", 2.04L}, {"01:02:03.250", 3723.25L},
      {"", std::nullopt},       {"  ", std::nullopt},     {"-5", std::nullopt},  {"1e3", std::nullopt},
      {"79 s", std::nullopt},   {"1:30", std::nullopt},   {"1:60:00", std::nullopt}, {"1:00:60", std::nullopt},
      {"1:5:00", std::nullopt}, {"1:30:00.", std::nullopt}, {":30:00", std::nullopt}, {"1:30:00x", std::nullopt},
      {"1:30:0a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadPlayTime(c.Text), c.Seconds) << c.Text;
  // The clock alone does not take plain seconds.
  EXPECT_EQ(ReadClockTime("79.5"), std::nullopt);
  EXPECT_EQ(ReadClockTime("1:30:00"), 5400.0L);
}

}  // namespace
}  // namespace framefit
