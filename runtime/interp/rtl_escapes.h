// The run-time library's escape routines (VAL, POS, SQR, RND, RANDOMIZE,
// SYS, the string functions, the float unit, GENV, PENV and the source-text
// marker), put into the engine's escape table.
#pragma once

void rtl_escapes_install();
