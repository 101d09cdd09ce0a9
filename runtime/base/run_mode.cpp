/*
 * Calls the mode hook before storing, so it still finds the old uni_mode.
 */
#include "base/run_mode.h"

#include "base/base_hooks.h"

int uUNImode() { return uni_mode; }

void uUNIsetmode(int mode) {
  if (base_hooks().run_mode_changed) base_hooks().run_mode_changed(mode);
  uni_mode = mode;
}
