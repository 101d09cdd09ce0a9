// The runs that the program commands start: RUN with a name after its
// load, RUN from a line, CON.
#pragma once

// Puts a STOP into the escape table that records where it stopped, for
// CON, and then stops as the engine does.
void run_verbs_init();
// Clears the run state and goes to the first line (RUN).
void run_verb_start();
// RUN from a line (the line operand behind the escape byte); values stay.
int run_line_verb();
// CON: on behind the STOP that stopped the program, else at the start of
// the current line; with no current line, RUN.
int con_verb();
