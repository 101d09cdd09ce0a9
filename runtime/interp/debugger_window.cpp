// The debugger window.
#include "interp/debugger_window.h"

#include "base/console.h"
#include "interp/interp_state.h"
#include "screen/terminal_verbs.h"
#include "screen/window_routines.h"

namespace {
constexpr const char* kWindowName = "DEBUG";
}  // namespace

void uDBwindow_on() {
  dbg_window_wanted = 1;
  if (uNOwin()) return;
  const int i = uWfind(kWindowName);
  if (i < 0) return;
  uCONflush();
  uWclear(i);
  // Only a result of 0 sets the flag, without which uDBwindow_off neither erases nor hides the
  // window.
  if (uWshowit(kWindowName) == 0) dbg_window_shown = 1;
}

void uDBwindow_off() {
  // Read before both flags are cleared below; a second call in a row therefore returns early,
  // leaving the window untouched.
  const bool was = dbg_window_wanted && dbg_window_shown;
  dbg_window_wanted = 0;
  dbg_window_shown = 0;
  if (!was) return;
  const int i = uWfind(kWindowName);
  if (i < 0) return;
  uCONflush();
  uWclear(i);
  uWhideit(kWindowName);
}
