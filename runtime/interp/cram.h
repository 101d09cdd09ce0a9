// CRAM packing: three characters of a 40-character alphabet in one
// big-endian 16-bit word. Codes 0-3 are the level's four punctuation
// characters (crm_c), 4-13 the digits, 14-39 the letters A to Z; any other
// character packs as 0.
#pragma once

#include <cstdint>

// One character to its code, and back.
int uCRMch(unsigned char c);
unsigned char uUCMch(int code);
// Packs n characters into m bytes (an odd m keeps the last word's high
// byte only).
void uCRAM(unsigned char* target, int32_t m, const unsigned char* source, int32_t n);
// Unpacks m bytes into n characters (a missing low byte counts as 192).
void uUNCRAM(unsigned char* target, int32_t n, const unsigned char* source, int32_t m);
// Packs source into target; the bytes written.
int32_t uDOcrm(unsigned char* target, int32_t target_length, const unsigned char* source, int32_t source_length);
// Unpacks source into target (which may be the same area); the characters
// written.
int32_t uDOucm(unsigned char* target, int32_t target_length, const unsigned char* source, int32_t source_length);
// The first min(n, 4) punctuation characters set from, or copied into, text.
void uCRMset(const char* text, int n);
void uCRMget(char* buffer, int n);
// The dialect's punctuation characters.
void uCRMinit();
// The four characters as one word (first character in the high byte), for
// a level's environment.
uint32_t uEgcram();
void uEpcram(uint32_t word);
