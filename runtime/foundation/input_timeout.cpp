// Input time-outs.
#include "foundation/input_timeout.h"

#include <unistd.h>

#include "foundation/errors.h"
#include "foundation/signals.h"
#include "foundation/terminal.h"

// Times an input with SIGALRM. The handlers only record which kind fired, since throwing from a
// signal handler is not allowed; uTOact later clears the state and throws.
int uALARMset = 0;
int uALARMsecs = 0;

namespace {

// 1: the input ends; 2: error 9185. Set by the handlers.
volatile sig_atomic_t g_fired = 0;

constexpr int kTimeoutError = 9185;

void arm(int seconds, SigHandler handler) {
  g_fired = 0;
  // Zero or negative seconds start no alarm; uZERO_TIME alone marks the case.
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

void uTIME_OUT(int seconds) { arm(seconds, uTcatch); }
void uTIME_ERROR(int seconds) { arm(seconds, uTerror); }

int uTOcancel() {
  uALARMset = 0;
  uALARMsecs = 0;
  SUP_signal(SIGALRM, SIG_IGN);
  int left = static_cast<int>(alarm(0));
  g_fired = 0;
  return left;
}

bool uTOfired() { return g_fired != 0; }

void uTOact() {
  int kind = g_fired;
  if (!kind) return;
  // Cleared before the throw, as neither uBEGIN nor uRTERR returns; otherwise the same time-out
  // would act again.
  g_fired = 0;
  uALARMset = 0;
  uALARMsecs = 0;
  uKBwait = 0;
  if (kind == 1) uBEGIN(4);
  uRTERR(kTimeoutError);
}
