// How much heap the job has taken since it started: the program break at
// start, recorded once, against the current one (the MEMORY report and
// SYS(1000)).
#pragma once

#include <cstdint>

// Records the current program break as the start and keeps argument 0.
void uMEMSIZEinit(const char* argument0);
// The current program break minus the one at start, in bytes.
int32_t uUSERmem_used();
