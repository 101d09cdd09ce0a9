// The numeric built-in functions: VAL, POS, SQR, RND and RANDOMIZE. Each
// core works on plain values; the escape routines move the engine's
// registers in and out.
#pragma once

#include "qrt/var.h"

#include <cstddef>
#include <cstdint>

// Characters of a text that VAL looks at.
constexpr std::size_t kValMaxChars = 255;

struct ValResult {
  VAR number;       // NRES5: the number read, 0 when it does not fit the precision
  int32_t decimals; // digits after the point; -1 for a text that is not a number
};
// Reads a number from text (n characters); also sets fp_save and fp_ndec for
// a real target.
ValResult val_scan(const char* text, std::size_t n);

// Position (1-based) of pattern in text, searching from start (0 counts as
// 1); 0 when absent or when either is empty. A negative start raises
// error 31.
int32_t pos_find(const char* text, std::size_t text_len, const char* pattern,
                 std::size_t pattern_len, int32_t start);

// The largest integer whose square does not exceed a; error 16 when a < 0.
VAR sqr_int(const VAR* a);

// The generator behind RND: next = next * 1103515245 + 12345, each value
// (next / 65536) mod 32768. It starts at seed 1.
void rnd_seed(uint32_t seed);
int32_t rnd_next();
// RND: a random integer 0 to n - 1 for n = the low word of a (unsigned);
// n <= 1 gives 0; n >= 65536 raises error 16 outside the M47 mode.
VAR rnd_below(const VAR* a);
// RANDOMIZE: seeds from the current time in seconds.
void rnd_randomize();
