#pragma once

// The rules that carry numbers between text and arithmetic. Every conversion in the program goes
// through these, so the recommended size and the quality factor come out digit for digit.
// Floating point is 80-bit extended (long double on x86-64 Linux), rounding to nearest, ties to even.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace framefit {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the calculations need long double to be the 80-bit extended format (64-bit significand)");

// '0' to '9' only: IsDigit('7') -> true; ('\xd9') -> false.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A character of code 0..32, compared without sign (so 128..255 are not): what TrimText removes
// and what may stand between a number and its unit. IsBlank('\t') -> true; ('\xa0') -> false.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Digits with at most one "." and at least one digit, nothing else:
// IsPlainDecimal("16") -> true, ("2.35"), (".5"), ("5.") -> true; ("."), (""), ("-5"), (" 5"), ("1e3") -> false.
bool IsPlainDecimal(std::string_view text);

// Reads a leading integer and ignores the rest; never fails. One optional sign, only as the very
// first character; digits accumulate modulo 2^32 and the 32 bits are read as signed.
// TextToInt("720") -> 720, ("25.000") -> 25, (" 5") -> 0, ("--5") -> 0, ("2147483648") -> -2147483648,
// ("4294967297") -> 1.
std::int32_t TextToInt(std::string_view text);

// IntToText(-2147483648) -> "-2147483648": the digits, "-" for a negative value, nothing else.
std::string IntToText(std::int32_t value);

// Removes trailing, then leading, blanks (IsBlank). TrimText("\t 25.000\r") -> "25.000"; ("1 000") -> "1 000".
std::string TrimText(std::string_view text);

// Reads a decimal number; never fails. Leading blanks (code 32 only), a sign, digits with an
// optional "." and optional exponent. When the whole text is not a number, the longest leading
// part before the first misfit character counts: ("2.35:1") -> 2.35, ("16:9") -> 16, ("4/3") -> 4,
// ("abc") -> 0, ("\t1.5") -> 0. The digits are gathered as one whole number in extended precision,
// scaled by one multiplication or division by a power of ten, then rounded to a double.
// A text that ends in an exponent mark without digits ("1.5e", "2E+") reads as its mantissa: 1.5, 2.
// A value beyond a double's range gives +-infinity, never NaN.
double ParseDecimal(std::string_view text);

// FormatFixed(0.0625, 3) -> "0.063": a half goes away from zero, decided on the 18-digit decimal
// (magnitude below 10: magnitude * 1e17 rounded to an integer, ties to even, in extended precision;
// larger magnitudes are first divided by a power of ten). So the double nearest 0.1235 gives
// "0.124" and the double nearest 0.2345 gives "0.234". -0.0004 -> "-0.000"; 9.9996 -> "10.000".
// Not finite: "+Inf", "-Inf", "Nan".
std::string FormatFixed(long double value, int decimals);

// A number as the dialog's fields show it: FormatFixed with three decimals, then trailing zeros and
// a bare point dropped: 2.04 -> "2.04", 128.0 -> "128", 100.0 -> "100", 5400.0005 -> "5400.001".
std::string DecimalText(long double value);

// Reads a field that holds a decimal number: a plain decimal (IsPlainDecimal) with blanks
// (IsBlank) around it allowed. The digits are one whole number in extended precision divided once
// by a power of ten, so "2.04" reads as the same value as a duration of 2040 ms over 1000.
// "" and blanks -> 0 (the caller then names the missing value); " 12.5 " -> 12.5;
// "1:30", "-5", "1e3", "." -> nullopt.
std::optional<long double> ReadDecimalField(std::string_view text);

// Groups the digits before the point (or of the whole text) by threes with ",", after an optional
// "-": "50050.6" -> "50,050.6", "-1234567" -> "-1,234,567", "999" stays.
std::string GroupThousands(std::string_view number);

// The nearest integer, ties to the even one: 12.5 -> 12, 7.5 -> 8, -2.5 -> -2.
// A value that does not fit in 64 bits (or NaN) throws ArithmeticError (invalid operation) with
// fault_message as its text.
std::int64_t RoundToInt(long double value, const char* fault_message =
                                               "A number is too large to be rounded to a whole number.");

// The part of text that TextToInt reads: one optional sign as the very first character, then the
// digits up to the first other character. LeadingIntegerText("1,000") -> "1"; ("-5x") -> "-5";
// ("1e3") -> "1"; (" 5") -> ""; ("abc") -> "".
std::string_view LeadingIntegerText(std::string_view text);

// The part of text that stands for a decimal number before the first other character: one optional
// sign as the very first character, then digits with at most one "." among them.
// LeadingDecimalText("30000/1001") -> "30000"; ("23.976fps") -> "23.976"; ("1e3") -> "1";
// ("29,97") -> "29"; ("1.5.2") -> "1.5"; (" 25") -> "".
std::string_view LeadingDecimalText(std::string_view text);

// A ratio of two plain decimals (IsPlainDecimal) around one "/", as probing tools print frame
// rates, divided in extended precision: ReadRatio("24000/1001") -> 23.97602397602..., ("25/1") -> 25,
// ("2.5/1") -> 2.5. A zero denominator ("25/0"), a quotient beyond extended range, and every other
// text ("25", "24000:1001", "/1", "1/2/3", " 25/1") -> nullopt.
std::optional<long double> ReadRatio(std::string_view text);

// A clock time h:mm:ss with an optional fraction of a second: the hours one or more digits, the
// minutes and seconds two digits each and below 60, then optionally "." and one or more digits.
// ReadClockTime("1:30:00") -> 5400; ("0:01:19.5") -> 79.5; ("100:00:00") -> 360000;
// ("1:30"), ("1:60:00"), ("1:5:00"), ("1:30:00."), ("79.5") -> nullopt. The whole time is one
// whole number divided once by a power of ten, so "0:00:02.04" reads as ReadDecimalField("2.04").
std::optional<long double> ReadClockTime(std::string_view text);

// A play time as people write it: seconds as ReadDecimalField reads them, or a clock time as
// ReadClockTime reads it. ReadPlayTime("79.5") -> 79.5; (" 60 ") -> 60; ("1:30:00") -> 5400;
// (""), ("-5"), ("1e3"), ("79 s") -> nullopt.
std::optional<long double> ReadPlayTime(std::string_view text);

}  // namespace framefit
