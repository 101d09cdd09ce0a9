// Parameter prompts: the window of the set-up part in which the user types
// the value of every parameter of the WHERE conditions. One line a
// parameter shows its field's description and the comparison; each value is
// read with INPUT USING, checked by its type (a bad number or date rings and
// asks again) and kept in the parameter's variables KQP<p>99 (the value),
// KQP<p>98$ (the text as typed, a LIKE pattern in the run-time's wildcards),
// KQP<p>97$ (a LIKE pattern as typed) and, for relational sources, KQP<p>96$
// and KQP<p>95$ (the pattern and the value in the server's form). F10 goes
// back one parameter, and on the first leaves the query without a report.
//
// The values are data: whatever the user types reaches the program only
// through those variables.
#pragma once

#include <string>

// The layout of the window: its width, left column, top row and height, the
// prompt width P and display width D.
struct ParamWindow {
  int width = 0, left = 0, top = 0, height = 0, prompt = 0, display = 0;
};
ParamWindow qSQLparamwindow();

// The comparison text of an operator code shown behind a prompt; query
// error 386 for a code outside 3 to 9.
std::string qSQLprintop(int op);

// Writes the parameter screen at the main counter.
void qSQLgetparam();
