// LOCK, LOCKT, UNLOCK, UNLOCK ALL and DELAY at run time, on the lock table of
// the files layer. LOCK waits until the lock is granted, a try a second and
// no guard held while it waits; LOCKT gives up after its time-out.
#pragma once

#include <cstdint>

// Waits for the lock: 56 when the job already holds the id, 34 for an id out
// of range.
void uLock1(const char* name, int32_t id, int64_t first, int32_t length);
// Tries until the time-out (tenths of a second): the success value (-1, or
// 0 with RADURODG=N), 56, or 57 on time-out.
int uLockt1(const char* name, int32_t id, int64_t first, int32_t length, int32_t time_out);
// Sleeps n tenths of a second as DELAY does.
void delay_tenths(int32_t n);

void install_lock_escapes();
