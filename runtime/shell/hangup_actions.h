// The hang-up actions that reach a program: SWAP, CHAIN or RUN of the
// program the HANGUP routine named, an interrupt of its kind, GOTO or GOSUB
// of its line.
#pragma once

// base_hooks' hangup_act: leaves by the jump that resumes the engine at the
// program or line; returns 1 for an interrupt (left pending), 0 when the
// action has no program line to go to.
int hangup_act(int action);
