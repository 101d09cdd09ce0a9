// The run side of OPEN, of the sequential record statements (READ FILE,
// WRITE FILE, POSITION FILE, EOF, GPOS) and of $FLUSHPRT: escape routines
// that take their operands from the engine's registers and call the file
// layer.
//
// READ FILE and WRITE FILE select a channel; each variable of the statement
// is then read or written by one escape: numbers as the low n bytes of their
// 8-byte big-endian form (read back sign-extended), strings at their full
// register length, padded with zero bytes. Channel 16 reads the program's
// DATA lines and writes to the screen. A read that comes back short sets the
// channel's end-of-file mark and skips the rest of the program line; the
// next READ FILE on the channel raises -6 until POSITION FILE clears it.
#pragma once

#include <cstdint>
#include <cstddef>

// Number encoding of the record statements: v as the low n bytes of its
// 8-byte big-endian form. With check set, a magnitude that needs more than
// n bytes raises 16.
void encode_number(int64_t v, int n, bool check, uint8_t* out);
// n big-endian bytes, sign-extended from the first.
int64_t decode_number(const uint8_t* in, int n);

// Puts the escape routines into the engine's table.
void install_file_escapes();
