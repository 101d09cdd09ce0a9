// Input time-outs: an alarm that ends the current input (code 4 to the
// command loop) or raises run-time error 9185. The alarm handlers only record
// that the alarm fired; the keyboard reader acts on it from normal context.
#pragma once

#include "base/base_state.h"

#include <csignal>

// n > 0: the input ends after n seconds; n = 0: a zero-second timed input
// (the input ends as soon as no key is waiting).
void uTIME_OUT(int seconds);
// The input raises run-time error 9185 after n seconds.
void uTIME_ERROR(int seconds);
// Disarms; returns the seconds that were left (0 when none was armed).
int uTOcancel();

// suspend 1: a running time-out is stopped and its remaining seconds kept;
// 0: it is started again with them (around hot keys and the external editor).
void uTIME_SAVE_RESTORE(int suspend);

extern "C" {
void uTcatch(int sig);
void uTerror(int sig);
}

// 1 when an armed alarm fired and waits to be acted on.
bool timeout_fired();
// Acts on a fired alarm: the time-out's jump (code 4) or error 9185. Returns
// only when none fired.
void act_on_timeout();
