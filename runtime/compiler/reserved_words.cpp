#include "compiler/reserved_words.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler/translator_state.h"

// Constant expressions, so that the merged tables below are made from them
// by the compiler.
#define QRT_KEYWORD_ROW(word, token) {word, token},
constexpr KeywordRow default_keywords[] = {QRT_DEFAULT_WORDS(QRT_KEYWORD_ROW){"", 0}};
constexpr KeywordRow m47_keywords[] = {QRT_M47_WORDS(QRT_KEYWORD_ROW){"", 0}};
constexpr KeywordRow calbrix_keywords[] = {QRT_CALBRIX_WORDS(QRT_KEYWORD_ROW){"", 0}};
constexpr KeywordRow BBUX[] = {QRT_LOOP_WORDS(QRT_KEYWORD_ROW){"", 0}};
#undef QRT_KEYWORD_ROW

namespace {

constexpr int kRows = 300;
constexpr int kWordSlots = kReservedSlots;  // over three times kRows

// strcmp, as the compiler can run it.
constexpr int compare(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
constexpr int length_of(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}
// A word of at most kPackedWordChars - 1 characters as two 64-bit words, its
// bytes in text order and zeros behind it, as a copy of those 16 bytes reads.
struct PackedWord {
  uint64_t lo = 0, hi = 0;
};
constexpr PackedWord pack(const char* word, int length) {
  PackedWord w;
  for (int k = 0; k < length; ++k) {
    const uint64_t byte = static_cast<unsigned char>(word[k]);
    const int shift = std::endian::native == std::endian::little ? 8 * (k % 8) : 56 - 8 * (k % 8);
    (k < 8 ? w.lo : w.hi) |= byte << shift;
  }
  return w;
}
constexpr FoldedWord folded(PackedWord w) { return {w.lo & kFoldBits, w.hi & kFoldBits}; }

// The merged table of one dialect, sorted, with its look-ups: rows by first
// byte (words beginning with byte c are rows first_row[c] up to
// first_row[c + 1]), and the rows hashed by folded word (slot values row + 1,
// 0 for empty). A word that stands in more than one row finds the row the binary
// search of the sorted rows finds. Made by the compiler, so that start-up
// sorts nothing.
// A row with its word in place (no pointer for start-up to relocate).
constexpr int kRowChars = 16;
struct IndexRow {
  char word[kRowChars] = {};
  int token = 0;
};

struct WordIndex {
  IndexRow rows[kRows] = {};
  int count = 0;
  int first_row[257] = {};
  int16_t slots[kWordSlots] = {};
  PackedWord packed[kRows] = {};
  FoldedWord folded_rows[kRows] = {};
  int16_t tokens[kRows] = {};
  // For each folded first byte the lengths of the words that begin with it
  // (bit length): most names fail on it alone.
  uint32_t lengths[256] = {};

  constexpr void append(const KeywordRow* table) {
    for (const KeywordRow* r = table; r->token != 0 && count < kRows; ++r) {
      const int n = length_of(r->word);
      if (n >= kRowChars || n >= kPackedWordChars) throw "a reserved word longer than a row holds";
      for (int k = 0; k < n; ++k) rows[count].word[k] = r->word[k];
      rows[count++].token = r->token;
    }
  }
  constexpr int search(const char* key) const {
    const auto first = static_cast<unsigned char>(key[0]);
    int low = first_row[first], high = first_row[first + 1] - 1;
    while (low <= high) {
      int mid = (low + high) / 2;
      int c = compare(rows[mid].word, key);
      if (c == 0) return mid;
      if (c > 0) high = mid - 1;
      else low = mid + 1;
    }
    return -1;
  }
  constexpr WordIndex(bool clbx, bool loop_words) {
    append(default_keywords);
    if (clbx) append(calbrix_keywords);
    append(m47_keywords);
    if (clbx || loop_words) append(BBUX);
    for (int gap = count / 2; gap > 0; gap /= 2)
      for (int i = gap; i < count; ++i)
        for (int j = i - gap; j >= 0 && compare(rows[j].word, rows[j + gap].word) > 0; j -= gap) {
          IndexRow t = rows[j];
          rows[j] = rows[j + gap];
          rows[j + gap] = t;
        }
    for (int c = 0, row = 0; c <= 256; ++c) {
      while (row < count && static_cast<unsigned char>(rows[row].word[0]) < c) ++row;
      first_row[c] = row;
    }
    for (int row = 0; row < count; ++row) {
      const int n = length_of(rows[row].word);
      packed[row] = pack(rows[row].word, n);
      folded_rows[row] = folded(packed[row]);
      tokens[row] = static_cast<int16_t>(rows[row].token);
      lengths[static_cast<unsigned char>(rows[row].word[0]) & 0xDF] |= uint32_t{1} << n;
      if (n == 0 || search(rows[row].word) != row) continue;
      uint32_t slot = folded_word_hash(folded_rows[row]);
      while (slots[slot] != 0) slot = (slot + 1) & (kWordSlots - 1);
      slots[slot] = static_cast<int16_t>(row + 1);
    }
  }
};

// The three merged tables: plain, with the loop words, and the Calbrix
// dialect's (which has the loop words too).
constexpr WordIndex kPlainIndex{false, false};
constexpr WordIndex kLoopIndex{false, true};
constexpr WordIndex kCalbrixIndex{true, false};

constexpr ReservedTable table_of(const WordIndex& index) {
  return {index.slots, index.folded_rows, index.tokens, index.lengths};
}
constexpr ReservedTable kPlainTable = table_of(kPlainIndex);
constexpr ReservedTable kLoopTable = table_of(kLoopIndex);
constexpr ReservedTable kCalbrixTable = table_of(kCalbrixIndex);

const WordIndex* in_force = nullptr;
const ReservedTable* table_in_force = nullptr;

// Upper-cased copy of at most kWordCut characters; the length, or -1 when
// the word is longer than the cut (it can never match a row then).
int fold(const char* word, int length, char* key) {
  if (length > kWordCut) return -1;
  for (int i = 0; i < length; ++i) key[i] = ascii_upper(word[i]);
  key[length] = '\0';
  return length;
}

}  // namespace

void uRSVsort() {
  in_force = is_CLBX ? &kCalbrixIndex : dialect_loop_words ? &kLoopIndex : &kPlainIndex;
  table_in_force = is_CLBX ? &kCalbrixTable : dialect_loop_words ? &kLoopTable : &kPlainTable;
}

const ReservedTable& reserved_table() {
  if (!table_in_force) uRSVsort();
  return *table_in_force;
}

int reserved_word_count() {
  if (!in_force) uRSVsort();
  return in_force->count;
}

namespace {
// The token of the upper-cased word in key[0..length), zeros behind it up to
// key[kPackedWordChars - 1]: the token of the row its folded form finds, when
// the row is that word (a key may hold characters no word is made of, and
// two of them may fold alike).
int padded_if_any(const char* key, int length) {
  const ReservedTable& table = reserved_table();
  if (!(table.lengths[static_cast<unsigned char>(key[0]) & 0xDF] >> length & 1)) return -1;
  PackedWord w;
  std::memcpy(&w.lo, key, sizeof w.lo);
  std::memcpy(&w.hi, key + sizeof w.lo, sizeof w.hi);
  const int row = reserved_row(table, folded(w));
  const WordIndex& index = *in_force;
  return row >= 0 && index.packed[row].lo == w.lo && index.packed[row].hi == w.hi ? index.rows[row].token : -1;
}
}  // namespace

int uRSVDwd(const char* word, int length) {
  char key[kPackedWordChars] = {};
  if (length <= 0 || length >= kPackedWordChars) return -1;
  for (int i = 0; i < length; ++i) key[i] = ascii_upper(word[i]);
  return padded_if_any(key, length);
}

int reserved_word_upper(const char* key, int length) {
  char padded[kPackedWordChars] = {};
  if (length <= 0 || length >= kPackedWordChars) return -1;
  std::memcpy(padded, key, static_cast<size_t>(length));
  return padded_if_any(padded, length);
}


int uM47rsvdwd(const char* word, int length, const char* source, int source_length) {
  char key[kWordCut + 1];
  if (fold(word, length, key) < 0) return 0;
  for (const KeywordRow* r = m47_keywords; r->token != 0; ++r)
    if (std::strcmp(r->word, key) == 0) return 1;
  if (std::strcmp(key, "$SORT") == 0) {
    int n = source_length < 255 ? source_length : 255;
    for (int i = 0; i < n && source[i]; ++i)
      if (source[i] == ',') return 1;
  }
  return 0;
}
