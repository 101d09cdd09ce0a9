/*
 * Owns the state record; a reset assigns in place, so the references bound to its fields stay
 * valid.
 */
#include "compiler/compiler_state.h"

constinit CompilerState compiler_state;

void compiler_state_reset() { compiler_state = CompilerState{}; }
