// The dialect's terminal and state routines: the 40 routines of the second
// package (library 472), each bound to one STMA selector or one service of
// the interpreter, and routines 88 and 91 to 118 of the first package.
#pragma once

#include "packages/calbrix/calbrix_mode.h"

void calbrix_terminal_routines(CalbrixRoutine* table);
void calbrix_terminal_qrt_routines(CalbrixRoutine* table);
