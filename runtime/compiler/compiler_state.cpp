#include "compiler/compiler_state.h"

CompilerState compiler_state;

void compiler_state_reset() { compiler_state = CompilerState{}; }
