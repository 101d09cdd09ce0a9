// String search: SCANUNTIL and SCANWHILE (the index, from 0, of the first
// character in or not in a set), STRPOS (the 1-based position of a pattern,
// searched forwards or backwards by a step) and VALUE (a number read from
// text, with where reading stopped and how many decimals it had). None of
// them raises an error.
#pragma once

#include <cstdint>

// The pure searches, on bytes (start positions 1-based as the statements
// take them).
int64_t scan_index(const uint8_t* source, uint32_t length, const uint8_t* set, uint32_t nset, int64_t start,
                   bool until);
int64_t pattern_position(const uint8_t* source, uint32_t length, const uint8_t* pattern, uint32_t npattern,
                         int64_t start, int64_t step);
struct ValueRead {
  int64_t value = 0;
  int64_t position = 0;
  int64_t decimals = 0;
};
ValueRead read_value(const uint8_t* text, uint32_t length);

// Escape routines.
int uSCANU();
int uSCANW();
int uSTRPOS();
int uVALUE();

// Puts the escape routines into the engine's table.
void install_string_search_escapes();
