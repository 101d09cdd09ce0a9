// The run side of DATA, READ and RESTORE: a cursor of a line node and an
// item index walks the DATA items in the stored code.
#pragma once

#include "interp/interp_state.h"

#include <cstdint>


void uRESTORE();
// RESTORE line: the 2-byte or 4-byte line operand at uPC.
void uRESTORE1();
// Offset of item k (from 1) from the first code byte of a line (its LBEG),
// or -1; length is the line's code length.
int uDoffset(const uint8_t* code, int length, int k);
void uREAD();
void uREADS();
