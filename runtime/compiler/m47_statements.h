// The M47 dialect's "$" statements and the structured loops that the loop
// extension shares with them (DO WHILE, DO UNTIL, LOOP, END DO): their
// recognisers, which build the statement nodes, and their generators, which
// end every statement in the M47 escape and a one-byte sub-operation. The
// statements whose code cannot be listed keep their source text (a source
// marker in front of the code); the loops, $IREPLACE, $ISAVE and $FORMAT
// list from their code (uM47sman).
#pragma once

#include <string>

// Registers the recognisers and the generators.
void register_m47_statements();

// The M47 escape and its sub-operation byte.
void uGM47(int sub);

// The M47 form of $SORT (a numeric name after the word): syntax error 2
// outside the M47 dialect. The $SORT recogniser has added the source marker.
int uM47r_sort();

// The lister's text of an M47 sub-operation at pc (the sub-operation byte);
// returns the bytes it used.
int uM47sman(const unsigned char* pc);
// The text of $DATE$ from the lister's registers: A, B and ARG3.
std::string m47_date_listing();
