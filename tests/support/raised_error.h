// The error that a call raises, for tests that expect one.
#pragma once

#include "base/errors.h"
#include "base/syntax_error.h"

namespace qrt_test {

// The run-time error that fn raises (the error its LoopJump carries), 0 when
// it raises none.
template <class F>
int error_of(F&& fn) {
  try {
    fn();
  } catch (const LoopJump& j) {
    return j.error;
  }
  return 0;
}

// The syntax error that fn raises, 0 when it raises none.
template <class F>
int syntax_error_of(F&& fn) {
  try {
    fn();
  } catch (const SyntaxError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace qrt_test
