// Shared by the run-time library tests.
#pragma once

#include "base/errors.h"

// Error number raised by f, or 0 when it returns.
template <typename F>
int raised(F f) {
  try {
    f();
  } catch (const LoopJump& j) {
    return j.error;
  }
  return 0;
}
