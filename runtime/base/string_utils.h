// Byte-string helpers shared by the whole run-time.
#pragma once

#include <cstddef>

// Case folding in place of a NUL-terminated text.
void uUPPER(char* text);
void uLOWER(char* text);
// Case folding of n bytes; a byte of 128 or more keeps its top bit.
void uSTR_n_toupper(char* bytes, int n);
void uSTR_n_tolower(char* bytes, int n);
// Case-blind comparisons: 0 when equal, 1 otherwise.
int cb_memcmp(const char* a, const char* b, int n);
int cb_memcmp_f(const char* a, const char* b, int n);
int cb_strcmp(const char* a, const char* b);
// 1 when equal with only a-z folded to capitals, 0 otherwise or when either
// text is missing.
int HVstricmp(const char* a, const char* b);
// Offset of the last path component (after the last "\", "/" or ":"); the
// component itself is left in fbegin_component.
int fbegin(const char* path);
extern const char* fbegin_component;
// Inserts prefix in front of text in place (text's buffer holds both).
void uPREFIX(char* text, const char* prefix);
// Forward copy, and a copy from the last byte to the first (safe for an
// overlapping move to a higher address).
void uMVC(const void* source, void* destination, int n);
void uCVM(const void* source, void* destination, int n);
// Unsigned byte comparison: the difference of the first differing bytes.
int uMemcmp(const void* a, const void* b, int n);
// Reverses a text in place.
void HVstrreverse(char* text);
// Start of the last occurrence of pattern in text (an empty pattern gives
// the end of the text), or null.
const char* HVstrrstr(const char* text, const char* pattern);
