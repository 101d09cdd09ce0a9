// Reserved-word tables of every dialect (their rows in token_list.h), merged
// into one sorted lookup table.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler/token_list.h"

struct KeywordRow {
  const char* word;
  int token;
};

// Words are compared upper-cased; a word longer than this is never reserved.
inline constexpr int kWordCut = 19;
// No reserved word is this long: the lookup reads a word as this many bytes.
inline constexpr int kPackedWordChars = 16;

// Upper case of an ASCII letter, any other byte unchanged (the job runs in
// the C locale, where this is what toupper gives).
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

extern const KeywordRow default_keywords[];
extern const KeywordRow m47_keywords[];
extern const KeywordRow calbrix_keywords[];
extern const KeywordRow BBUX[];

// Rebuilds the lookup table for the dialect now configured (is_CLBX and
// BBEXTENSION, read through translator_settings).
void uRSVsort();
// Token number of word (length characters), or -1 when it is not reserved.
int uRSVDwd(const char* word, int length);
// The same for a word already upper-cased (key[0..length)).
int reserved_word_upper(const char* key, int length);

// A word of fewer than kPackedWordChars characters as the tokeniser's test
// reads it: its bytes in text order as two 64-bit words, zeros behind it,
// and bit 5 of every byte cleared. That makes a letter upper case; among the
// characters a word is made of (letters, digits, "_", "?" and the suffixes
// "$", "%", "#", "|") no two others become alike.
struct FoldedWord {
  uint64_t lo = 0, hi = 0;
};
inline constexpr uint64_t kFoldBits = 0xDFDFDFDFDFDFDFDFu;
// The word of length characters (1 to kPackedWordChars - 1) at text, which
// has kPackedWordChars bytes readable there.
inline FoldedWord fold_word(const char* text, int length) {
  FoldedWord w;
  std::memcpy(&w.lo, text, sizeof w.lo);
  std::memcpy(&w.hi, text + sizeof w.lo, sizeof w.hi);
  // The bytes of the word: the first length bytes in text order.
  const uint64_t all = ~uint64_t{0};
  const int low_bytes = length < 8 ? length : 8;
  const int high_bytes = length - low_bytes;
  uint64_t keep_lo = low_bytes == 8 ? all : (uint64_t{1} << (8 * low_bytes)) - 1;
  uint64_t keep_hi = (uint64_t{1} << (8 * high_bytes)) - 1;
  if constexpr (std::endian::native == std::endian::big) {
    keep_lo = low_bytes == 8 ? all : ~(all >> (8 * low_bytes));
    keep_hi = high_bytes == 0 ? 0 : ~(all >> (8 * high_bytes));
  }
  w.lo &= keep_lo & kFoldBits;
  w.hi &= keep_hi & kFoldBits;
  return w;
}
// The merged table now in force as the tokeniser reads it for each word:
// the rows' folded words hashed into kReservedSlots slots (row + 1, 0 for
// none), with their tokens, and for each first byte of a word with bit 5
// cleared the lengths of the reserved words that begin with it (bit
// length): a word whose bit is clear is not reserved.
inline constexpr int kReservedSlots = 1024;  // 2^10, the hash's bits
struct ReservedTable {
  const int16_t* slots;
  const FoldedWord* folded;
  const int16_t* tokens;
  const uint32_t* lengths;
};
const ReservedTable& reserved_table();
inline constexpr uint32_t folded_word_hash(FoldedWord w) {
  return static_cast<uint32_t>((w.lo * 0x9E3779B97F4A7C15u + w.hi * 0xC2B2AE3D27D4EB4Fu) >> 54);
}
// The row of the table whose folded word is w, or -1. For a word made of the
// characters of words it is the word's row, if it is reserved (equal folded
// words are then the same word in upper case, of equal length: they hold no
// NUL). The caller has tested the word against table.lengths, as the
// tokeniser does for each word.
inline int reserved_row(const ReservedTable& table, FoldedWord w) {
  for (uint32_t slot = folded_word_hash(w);; slot = (slot + 1) & (kReservedSlots - 1)) {
    const int row = table.slots[slot] - 1;
    if (row < 0 || (table.folded[row].lo == w.lo && table.folded[row].hi == w.hi)) return row;
  }
}
// 1 when word is an M47 word, or $SORT with a "," in the statement's source.
int uM47rsvdwd(const char* word, int length, const char* source, int source_length);
// Rows in the lookup table.
int reserved_word_count();
