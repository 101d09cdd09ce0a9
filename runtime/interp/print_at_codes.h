// PRINT @ codes: @(x,y) cursor addressing (x the column, y the row) and the
// @(-n) control codes, on the terminal through the terminal verbs and the
// definition's special sequences, on printer channels through the printer
// definitions, on other channels as a form feed or the special sequence.
// Also the opcodes of INPUT @.
#pragma once

// @(x,y): x in the accumulator, y in operand 2. A row from -17 to -1 runs
// STMA 4 with selector -y (16 becomes 18) and value x; row -18 STMA 6 with
// selector x (x >= 1) or STMA 7 with -x. Column 0 counts as 1, except as the
// field length of selector 10.
void uPAT2();
// @(n): n in the accumulator.
void uPAT1();
// The input definition words and the interrupt keys back to their defaults.
void uRSVDU();
