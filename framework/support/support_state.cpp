/*
 * Holds the one process-wide state; a reset assigns in place, so references stay valid.
 */
#include "support/support_state.h"

namespace {
SupportState state;
}

SupportState& support_state() { return state; }

void reset_support_state() { state = SupportState{}; }
