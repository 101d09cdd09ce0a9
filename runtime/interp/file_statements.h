// The run side of OPEN, of the sequential record statements (READ FILE,
// WRITE FILE, POSITION FILE, EOF, GPOS) and of $FLUSHPRT: escape routines
// that take their operands from the engine's registers and call the file
// layer.
//
// READ FILE and WRITE FILE select a channel; each variable of the statement
// is then read or written by one escape: numbers as the low n bytes of their
// 8-byte big-endian form (read back sign-extended), strings at their full
// register length, padded with zero bytes (the layouts of
// files/record_format.h). Channel 16 reads the program's
// DATA lines and writes to the screen. A read that comes back short sets the
// channel's end-of-file mark and skips the rest of the program line; the
// next READ FILE on the channel raises -6 until POSITION FILE clears it.
#pragma once

// Puts the escape routines into the engine's table.
void install_file_escapes();
