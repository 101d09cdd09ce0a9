/*
 * Holds the process's one component state, which a reset replaces with defaults.
 */
#include "component/component_state.h"

namespace {
ComponentState state;
}

ComponentState& component_state() { return state; }

void reset_component_state() { state = ComponentState{}; }
