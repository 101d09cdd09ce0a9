// The line translator's entry: turns the line in input_line into byte code,
// storing a numbered line and running an immediate one.
#pragma once

// mode 0: a typed line at the prompt.
void uTokenizeInputLine(int mode);
// Reports a syntax error of a typed line and returns to the prompt.
[[noreturn]] void report_typed_syntax_error(int n);
