/*
 * Holds one process-wide mode number for callers to set and read.
 */
#include "foundation/run_mode.h"

int uni_mode = 0;

int uUNImode() { return uni_mode; }

void uUNIsetmode(int mode) { uni_mode = mode; }
