/*
 * Defines the job's store record and its reset, program levels first.
 */
#include "store/store_state.h"

#include "store/program_levels.h"

constinit StoreState store_state;

void store_state_reset() {
  program_levels_reset();
  store_state = StoreState{};
}
