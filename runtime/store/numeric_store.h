// NUMBERS, the number cells of the current program level: cells 0 to
// MAX_NVAR - 1 are the scalars of the numeric names (cell i for name i);
// array cells are handed out upward from the array base and given back
// only all at once.
#pragma once

#include "store/store_state.h"

#include "qrt/var.h"

#include <cstdint>

void uVinit();
// uVinit for a numbers table that uTabSetEmpty has just laid out: its cells
// are 0 already, so none is written (a fresh layout's pages stay untouched).
void numbers_init_laid_out();
int32_t uValloc(int32_t n);
void uVget(int32_t i);
void uVput(int32_t i);
uint32_t uVlong(int32_t i);
int32_t uVsize();
void uVsetp(int32_t n);
int32_t uArrayBaseVal();
void uSetArrayBase(int32_t n);
int32_t uVnarraye();
// The highest fill pointer reached.
int32_t numbers_high();
