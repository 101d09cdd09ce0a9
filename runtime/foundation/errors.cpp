// Run-time errors and fatal ends.
#include "foundation/errors.h"

#include <cstdio>
#include <unistd.h>

namespace {
// Turns run-time errors into a thrown LoopJump for the command loop, and fatal ones into process
// exit.
int g_last_error = 0;
}

void uBEGIN(int code) { throw LoopJump{code, 0}; }

void uRTERR(int n) {
  g_last_error = n;
  throw LoopJump{1, n};
}

void uFATAL(int n) {
  std::fprintf(stderr, "Fatal Termination Condition %d\n", n);
  _exit(1);
}
