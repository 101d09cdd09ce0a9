// Input time-outs.
#include "base/input_timeout.h"

#include <unistd.h>

#include "base/errors.h"
#include "base/signals.h"
#include "base/terminal.h"

namespace {

// 1: the input ends; 2: error 9185. Set by the handlers.
volatile sig_atomic_t g_fired = 0;
// The suspended time-out: its kind (1 or 2) and seconds left.
int g_saved_kind = 0;
int g_saved_secs = 0;
// Kind of the armed time-out.
int g_armed_kind = 0;

void arm(int seconds, SigHandler handler) {
  g_fired = 0;
  // No alarm is started for zero or less; the flag alone marks the zero-second input, whichever
  // handler was passed.
  if (seconds <= 0) {
    uZERO_TIME = 1;
    return;
  }
  SUP_signal(SIGALRM, handler);
  uZERO_TIME = 0;
  uALARMset = 1;
  uALARMsecs = seconds;
  alarm(static_cast<unsigned>(seconds));
}

}  // namespace

extern "C" void uTcatch(int) { g_fired = 1; }
extern "C" void uTerror(int) { g_fired = 2; }

void uTIME_OUT(int seconds) {
  g_armed_kind = 1;
  arm(seconds, uTcatch);
}
void uTIME_ERROR(int seconds) {
  g_armed_kind = 2;
  arm(seconds, uTerror);
}

void uTIME_SAVE_RESTORE(int suspend) {
  if (suspend) {
    if (!uALARMset) return;
    g_saved_kind = g_armed_kind;
    // uTOcancel returns the seconds left. Zero is raised to 1, because arm would take 0 for a
    // zero-second input and start no alarm on resumption.
    int left = uTOcancel();
    g_saved_secs = left > 0 ? left : 1;
    return;
  }
  if (!g_saved_kind) return;
  int kind = g_saved_kind;
  // Cleared so that a second resume without a new suspend does nothing.
  g_saved_kind = 0;
  if (kind == 1)
    uTIME_OUT(g_saved_secs);
  else
    uTIME_ERROR(g_saved_secs);
}

int uTOcancel() {
  uALARMset = 0;
  uALARMsecs = 0;
  // The signal is ignored before the alarm is stopped, so one expiring between the two calls
  // cannot run a handler; g_fired is cleared last to drop an expiry already recorded.
  SUP_signal(SIGALRM, SIG_IGN);
  int left = static_cast<int>(alarm(0));
  g_fired = 0;
  return left;
}

bool timeout_fired() { return g_fired != 0; }

void act_on_timeout() {
  int kind = g_fired;
  if (!kind) return;
  // All time-out state is reset first, since control does not come back here after uBEGIN or
  // uRTERR.
  g_fired = 0;
  uALARMset = 0;
  uALARMsecs = 0;
  uKBwait = 0;
  if (kind == 1) uBEGIN(kLoopTimedInputEnd);
  uRTERR(kErrInputTimeout);
}
