// The COMMON area: the job's block of bytes that survives from one program
// to the next. Sized from BBCOMMON, primed at start-up from the command
// line.
#pragma once

#include "interp/interp_state.h"

constexpr int kCommonMin = 512;

// Sets uCOMSIZE from BBCOMMON (512 to uMAX_COMSIZE, else 512), in whole
// 512-byte blocks.
void uCOMinit();
// Clears COMMON and fills it with the command-line words after argv[0],
// each followed by one blank, leaving out the -F, -G, -S and -T options.
void uBprime(int argc, char** argv);
