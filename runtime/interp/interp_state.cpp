#include "interp/interp_state.h"

InterpState interp_state;

void interp_state_reset() { interp_state = InterpState{}; }
