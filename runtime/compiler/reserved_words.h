// Reserved-word tables of every dialect (their rows in token_list.h), merged
// into one sorted lookup table.
#pragma once

#include <cstdint>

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
// The same for an upper-cased word in key[0..length) with zeros behind it up
// to key[kPackedWordChars - 1]: all kPackedWordChars bytes are read. The
// caller has tested the word against reserved_word_lengths(), as the
// tokeniser does for each word.
int reserved_word_padded(const char* key, int length);
// For each first byte of an upper-cased word, the lengths of the reserved
// words of the table now in force that begin with it (bit length): a word
// whose bit is clear is not reserved.
const uint32_t* reserved_word_lengths();
// 1 when word is an M47 word, or $SORT with a "," in the statement's source.
int uM47rsvdwd(const char* word, int length, const char* source, int source_length);
// Rows in the lookup table.
int reserved_word_count();
