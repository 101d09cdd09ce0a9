/*
 * Holds the shell's job state; reset assigns in place, keeping bound references valid.
 */
#include "shell/shell_state.h"

constinit ShellState shell_state;

void shell_state_reset() { shell_state = ShellState{}; }
