// @INPUT: edits a run of screen fields of a record in place, field by field,
// with the special keys of the keyboard layer; each field is shown in its
// format, edited, checked, stored back into the record (or only shown, for a
// field flagged 16) and shown again. #TLSK tells how the run ended (0 at its
// end, 1 backed out of its first field, 2 abandoned), #UKEY the key (1 or 2
// accept, 3 abandon, 4 back out, or a key-table entry), #FIELD the field.
#pragma once

#include <string>

#include "packages/calbrix/calbrix_mode.h"

constexpr int kEditBuffer = 2048;

// 1 for the printable characters 32 to 126.
int valid_data(int c);
// 1 when an edited 'N' text is a number that fits the precision (other
// types are always valid).
int valid_field(int len, const char* text, int type, int format, int textlen);
void cx_alt_start(int code);
void cx_alt_end(int code);

void calbrix_input_routines(CalbrixRoutine* table);
void calbrix_input_reset();
