#include "store/store_state.h"

StoreState store_state;

void store_state_reset() { store_state = StoreState{}; }
