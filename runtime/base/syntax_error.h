// Syntax errors raised while a line is translated: they unwind to the line
// translator, which restores its state and reports the number.
#pragma once

struct SyntaxError {
  int code;
};

[[noreturn]] void uSYNerr(int n);
