#include "interp/interp_state.h"

#include "interp/line_links.h"

#include "interp/shared_libraries.h"

constinit InterpState interp_state;

void interp_state_reset() {
  interp_state = InterpState{};
  // The shared-library calls and definition keep their state in their module.
  shared_libraries_reset();
  line_links_reset();
}
