#include "base/run_mode.h"

int uni_mode = 0;

namespace {
void (*mode_observer)(int) = nullptr;
}

int uUNImode() { return uni_mode; }

void uUNIsetmode(int mode) {
  if (mode_observer) mode_observer(mode);
  uni_mode = mode;
}

void uni_mode_set_observer(void (*observer)(int)) { mode_observer = observer; }
