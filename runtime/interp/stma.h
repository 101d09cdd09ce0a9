// The STMA statement group: the settings of the terminal and of input
// (terminator, editing and interrupt keys, line length, echo and case), a few
// job values (terminal type, stored values, user, program and device names),
// date and string conversions, wildcard matching, screen-format tables, a
// chosen run-time error and a program library read from a channel. Escape 62
// reads the STMA number from the code and runs its routine; numeric argument
// 1 is the selector, numeric argument 2 the value to set, strings come in
// the string registers, and results go to numeric results 1 to 5 or into a
// string variable whose length is then set.
#pragma once

#include <cstdint>

// Escape routine: the routine of the STMA number behind the escape (18 and
// numbers outside 1 to 21 do nothing).
int uSTMA();

// STMA 13: each byte b of text becomes table[b], the table's last byte when
// b is not below its length; an empty table changes nothing.
void uConvert(uint8_t* text, uint32_t n, const uint8_t* table, uint32_t ntable);
// STMA 14: text changed in place by mode (0 capitals, 1 ASCII to EBCDIC, 2
// EBCDIC to ASCII, 3 small letters, 6 bit 7 cleared, 7 bit 7 set).
void uTranslateStr(uint8_t* text, uint32_t n, int mode);

// The terminal statements as PRINT @(x,y) with a negative row reaches them:
// STMA 4 with its selector and value, STMA 6 and 7 with their selector.
void uSTMA4(int32_t selector, int32_t value);
void uSTMA6(int32_t selector);
void uSTMA7(int32_t selector);

// The single-selector forms the dialect routines bind to: the value of
// STMA 1, 3 and 5 with a selector, STMA 2 with a selector and a value (STMA
// 4, 6 and 7 are above), STMA 8's action, STMA 9's text into buffer (at
// most size characters; the count written, 0 for a selector without one)
// and STMA 10 with a text.
int32_t uSTMA1_value(int32_t selector);
void uSTMA2_set(int32_t selector, int32_t value);
int32_t uSTMA3_value(int32_t selector);
int32_t uSTMA5_value(int32_t selector);
void uSTMA8_do(int32_t selector);
int uSTMA9_text(int32_t selector, char* buffer, int size);
void uSTMA10_set(int32_t selector, const char* text, int length);

// STMA 10,98: switches to terminal definition name (at most length
// characters) keeping what the screen shows, in the screen manager and in
// the base display; 0, or -1 when the definition cannot be read (the old
// one stays in force).
int uChangeTdfNoCls(const char* name, int length);

// Puts the escape routine into the engine's table.
void install_stma_escapes();
