#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/arithmetic_error.h"

namespace framefit {

// Runs op, expects an ArithmeticError of the given kind and returns its message ("" when none came).
template <typename Op>
std::string ExpectError(Op op, ArithmeticErrorKind kind) {
  try {
    op();
  } catch (const ArithmeticError& error) {
    EXPECT_EQ(error.kind(), kind);
    return error.what();
  }
  ADD_FAILURE() << "no arithmetic error";
  return "";
}

}  // namespace framefit
