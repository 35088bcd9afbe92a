#pragma once

#include <stdexcept>
#include <string>

namespace framefit {

enum class ArithmeticErrorKind { DivisionByZero, InvalidOperation, Overflow };

// "division by zero", "invalid operation", "overflow".
const char* KindName(ArithmeticErrorKind kind);

// The one error a calculation ends with. Hardware floating-point exceptions stay masked, so an
// operation that fails still runs and gives an infinity or NaN; the calculation checks such a
// result right after the operation and throws this instead. Looked at beforehand are only a
// divisor (for 0), the operand of a square root (for a negative sign) and a rounded value before it
// becomes an integer (for fitting 64 bits). Integer products wrap at 32 or 64 bits as part of the
// calculation and are no error. what() is a sentence for the person at the window that names the
// input at fault.
class ArithmeticError : public std::runtime_error {
 public:
  ArithmeticError(ArithmeticErrorKind kind, const std::string& message)
      : std::runtime_error(message), Kind(kind) {}
  ArithmeticErrorKind kind() const { return Kind; }

 private:
  ArithmeticErrorKind Kind;
};

}  // namespace framefit
