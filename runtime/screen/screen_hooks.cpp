/*
 * Keeps the one hook record, built on first use.
 */
#include "screen/screen_hooks.h"

ScreenHooks& screen_hooks() {
  static ScreenHooks hooks;
  return hooks;
}

int screen_trace_flags() { return screen_hooks().trace_flags ? screen_hooks().trace_flags() : 0; }
