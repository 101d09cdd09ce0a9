// The Calbrix routines that reach beyond the running program: the COMMON
// area that carries #COMM$ from one program to the next, the routines that
// signal, start and answer other jobs (their targets checked to be jobs of
// this run-time first), the built-in STMA9, XCALL's case change and
// SECURITY.
#pragma once

#include <string>

// The declared COMMON size (SYS(46)); 0 before the first COMMON.
int uCXcommon_clen();
// #COMM$ undimensioned gets the declared size.
void uCXcommon_dim(int size);
// #COMM$ into the area (before CHAIN, SWAP, a shared-library call and at a
// level's end), and back into the program (after a load, at a level's
// return).
void uCXcommon_save();
void uCXcommon_load();
// The built-in STMA9 item, s$, job.
void uCXstma9();

// FORCE's command as the forced job gets it: its first 79 bytes, every
// byte that is not printable written as "0x%02x", the whole cut to 255.
std::string calbrix_force_text(const char* text, int length);

void calbrix_jobs_reset();
