// The call package "FLOAT": IEEE double-precision arithmetic for programs
// whose own numbers are scaled integers. A value lives in a string whose
// first 8 bytes are the double in the machine's byte order (least
// significant byte first on x86-64). Integers go in and out as the low 32
// bits of a number, signed: a double outside that range, or NaN, comes out
// as -2147483648.
#pragma once

#include <cstdint>

// Registers "FLOAT" with its 16 routine names; when that fails the process
// ends with exit status 1 after a message on standard error.
int FP_init();
// The dispatcher: routines 0 FLOAD to 15 FEDIT.
void FP_PKG();

// a truncated toward zero to a signed 32-bit integer, -2147483648 when it
// lies outside or is NaN.
int32_t fp_store_value(double a);
// Whether format may go to snprintf with one double: literal text, "%%",
// and at most one conversion of "%", flags from "-+ #0", digits, an
// optional "." with digits, and one of e E f F g G a A.
bool fp_format_allowed(const char* format);
