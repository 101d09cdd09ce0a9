/*
 * Holds the process's single state object; a reset closes the trace only in its opener.
 */
#include "registry/registry_state.h"

#include <unistd.h>

namespace {
RegistryState state;
}

RegistryState& registry_state() { return state; }

void reset_registry_state() {
  if (state.trace_fd >= 0 && state.trace_pid == ::getpid()) ::close(state.trace_fd);
  state = RegistryState{};
}
