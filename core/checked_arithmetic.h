#pragma once

// The checked steps the size arithmetic is built from; internal to core/. Hardware floating-point
// exceptions stay masked, so a failing operation runs and gives an infinity or NaN: these helpers
// look at the result afterwards (a divisor also before) and throw ArithmeticError with the message
// their caller names. Integer products wrap instead, as the calculation's integers do.

#include <cmath>
#include <cstdint>

#include "core/arithmetic_error.h"
#include "core/number_text.h"

namespace framefit {

[[noreturn]] inline void Fail(ArithmeticErrorKind kind, const char* message) { throw ArithmeticError(kind, message); }

// Checked(x, m) -> x when finite; NaN throws an invalid operation, an infinity an overflow.
inline long double Checked(long double result, const char* message) {
  if (std::isnan(result)) Fail(ArithmeticErrorKind::InvalidOperation, message);
  if (std::isinf(result)) Fail(ArithmeticErrorKind::Overflow, message);
  return result;
}

// Divide(3, 4, m) -> 0.75 in extended precision. A divisor of 0 throws a division by zero, or an
// invalid operation when the dividend is 0 too (0 / 0); a quotient beyond range is Checked.
inline long double Divide(long double dividend, long double divisor, const char* message) {
  if (divisor == 0.0L)
    Fail(dividend == 0.0L ? ArithmeticErrorKind::InvalidOperation : ArithmeticErrorKind::DivisionByZero, message);
  return Checked(dividend / divisor, message);
}

// Rounds to the nearest double (ties to even); a value beyond a double's range throws an overflow.
// StoreDouble(1e400L, m) throws; a value too small for a double becomes 0 (or a subnormal) silently.
inline double StoreDouble(long double value, const char* message) {
  const double stored = static_cast<double>(value);
  if (std::isinf(stored)) Fail(ArithmeticErrorKind::Overflow, message);
  return stored;
}

// The product modulo 2^32 read as signed: WrapMul(2147484, 1000) -> -2147483296, never an error.
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The product modulo 2^64 read as signed, never an error.
inline std::int64_t WrapMul64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// The low 32 bits of the nearest integer (ties to even), as the calculation's integers keep them:
// RoundLow32(12.5, m) -> 12, RoundLow32(4294967297.0, m) -> 1. Beyond 64 bits RoundToInt throws an
// invalid operation with the message.
inline std::int32_t RoundLow32(long double value, const char* message) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(RoundToInt(value, message)));
}

}  // namespace framefit
