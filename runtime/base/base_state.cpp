/*
 * Defines the job's state record, constant-initialised before any dynamic initialiser runs.
 */
#include "base/base_state.h"

constinit BaseState base_state;

void base_state_reset() { base_state = BaseState{}; }
