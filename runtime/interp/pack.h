// Record strings: PACK and UNPACK move numbers and strings in and out of a
// record string under a format string, EXTRACT cuts a word out of a string,
// and the QUAD statements do 64-bit arithmetic on 8-byte strings. Records
// are big-endian.
//
// A PACK or UNPACK is one operation from its header escape to its last item:
// the header keeps the record register (offsets, never addresses, since the
// string table may move), a copy of the format (at most 256 characters) and
// the record offset (0-based from the record operand's start); every item
// reads the next field of the format. Format letters: blank ignored; + n
// skip n bytes; @ n go to byte n; A n and S n strings (A ends at a NUL);
// B..H unsigned and I..P signed integers of 1 to 8 bytes; U n bit n of the
// byte at the offset; Z n clear and set the record's length (PACK). A
// numeric field may be followed by "*" and a repeat count.
//
// Strings given to UNPACK are outside input: reads are bounded by the record
// variable's DIM length, and bytes beyond it read as 0.
#pragma once

// BBPACKERR ("Y": fields that do not fit are cut, not refused), read at
// start-up and after every stored setting.
void record_string_settings();

// Puts the escape routines into the engine's table.
void install_record_string_escapes();

// Escape routines.
int uPACK();
int uUNPACK();
int uPKEXP();
int uPKVAR();
int uPKVARX();
int uPKAR();
int uPKARX();
int uL0S1();
int uPKSTR();
int uUNPKVAR();
int uUNPKVARX();
int uUNPKAR();
int uUNPKARX();
int uUNPKSTR();
int uEXTRACT();
int uQLOAD();
int uQSTORE();
int uQADD();
int uQSUB();
int uQMUL();
int uQDIV();
int uQDIV1();
