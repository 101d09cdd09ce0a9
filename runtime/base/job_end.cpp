// The orderly exit.
#include "base/job_end.h"

#include "base/base_hooks.h"
#include "base/terminal.h"

#include <cstdlib>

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

namespace {
void end_job(int code) {
  g_exit_code = code;
  uCleanupOnExit();
  if (code != kHangupExit) uKBrestore();
}
}  // namespace

void uEXIT(int code) {
  end_job(code);
  throw JobExit{code};
}

void uEXITnow(int code) {
  end_job(code);
  // What main does with the status uEXIT throws to it.
  std::exit(code);
}
