// Syntax errors raised while a line is translated: they unwind to the line
// translator, which restores its state and reports the number (named in
// base/error_numbers.h).
#pragma once

#include "base/error_numbers.h"

struct SyntaxError {
  int code;
};

[[noreturn]] void uSYNerr(int n);
