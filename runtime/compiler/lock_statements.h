// LOCK, UNLOCK and DELAY recognised and compiled. LOCK takes a lock id, a
// name string (or, in the logical-file form, a file number), the first byte
// or record and the length; a further operand is the time-out of the timed
// form, stored back into it when it is a variable.
#pragma once

int recognise_lock();
int recognise_unlock();
int recognise_delay();

// Registers the recognisers and the generators of every form.
void register_lock_statements();
