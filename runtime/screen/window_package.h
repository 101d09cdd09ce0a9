// The "WINDOWS" call package: its 78 routine names registered with the
// user-subroutine interface, and the dispatcher that runs a routine's handler
// and reports its result into the program's error variable, or fails the
// CALL with error 37 when the program passes none.
#pragma once

constexpr int kWindowRoutines = 78;

// Registers the package: 0 (a failure ends the process with status 1).
int uETIinit();
// The dispatcher.
void uETI();
// A window-engine code as a BASIC program sees it.
int map_w2_err(int code);
// The user argument (1-based) that receives routine n's result: -1 for the
// slots that raise error 9054.
int er_var_pos(int n, int user_args);
