// The run-mode word: 0 at the prompt, 1 while an immediate line runs, 2 while
// a stored program runs; flag 4 marks a line translated without being stored
// or run, flag 8 a source file being entered.
#pragma once

#include "base/base_state.h"

int uUNImode();
// Tells the layers above (base_hooks' run_mode_changed: the window layer and
// the remote IDE, once they are linked) the new run state, then stores it.
void uUNIsetmode(int mode);
