// The STMC statement group: file and directory operations chosen by the
// selector byte behind the escape. Every operation leaves its status in
// result 1, which the statement stores into its result variable: -1 for
// success, another value is the error code. Names are the system's path
// names, made host paths by the path layer (links resolved). A selector
// without an operation leaves result 1 as it was.
#pragma once

// Escape routine.
int uSTMC();
// Runs the operation of selector on the registers (STME 8 and 9 run STMC 0
// and 6).
void stmc_run(int selector);

// Puts the escape routine into the engine's table.
void install_stmc_escapes();
