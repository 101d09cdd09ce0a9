// The orderly exit.
#include "base/job_end.h"

#include "base/base_hooks.h"
#include "base/terminal.h"

namespace {
bool g_cleaned = false;
int g_exit_code = 0;
}  // namespace

int job_exit_code() { return g_exit_code; }

void uCleanupOnExit() {
  if (g_cleaned) return;
  g_cleaned = true;
  if (base_hooks().clean_up) base_hooks().clean_up();
}

void uEXIT(int code) {
  g_exit_code = code;
  uCleanupOnExit();
  if (code != kHangupExit) uKBrestore();
  throw JobExit{code};
}
