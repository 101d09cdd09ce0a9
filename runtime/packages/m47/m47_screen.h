// The M47 screen record: while recording is on the screen manager marks
// every cell it writes (attribute bit 0x10); a capture copies the marked
// cells into the job's one 4000-byte record, which $SCREEN_STORE and
// $SCREEN_LOAD move to and from a string, $SCREEN_INIT blanks in parts and
// $SCREEN_PAINT shows again.
//
// The record holds 24 rows of 80 cells: row r (1 to 24), column c (1 to
// 80) at r x 160 + (c - 1) x 2, its attribute byte then its character;
// bytes 0 to 159 hold no cells, except 150 and 151, the cursor's row and
// column (from 1) as the last capture took them. Attribute bit 0x08 selects
// cells in the paint and init modes; bit 0x80 keeps a character 0 from
// being painted as a blank.
#pragma once

#include <cstdint>

constexpr int kScreenRecordLen = 4000;

bool m47_srecord();
void set_m47_srecord(bool on);
// Copies the marked cells of the screen into the record.
void uM47scapture();
// The statements: the numbers in the accumulator and ARG2 to ARG5, the
// string in strA; the status into the accumulator.
void uM47sinit();
void uM47sload();
void uM47spaint();
void uM47sstore();
// The record's bytes (allocated on first use), for the tests.
const uint8_t* m47_screen_record();

void m47_screen_reset();
