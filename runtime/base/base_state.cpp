#include "base/base_state.h"

BaseState base_state;

void base_state_reset() { base_state = BaseState{}; }
