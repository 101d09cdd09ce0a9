#include "compiler/reserved_words.h"

#include <cstdint>
#include <cstring>

#include "compiler/translator_state.h"

#define QRT_KEYWORD_ROW(word, token) {word, token},
const KeywordRow default_keywords[] = {QRT_DEFAULT_WORDS(QRT_KEYWORD_ROW){"", 0}};
const KeywordRow m47_keywords[] = {QRT_M47_WORDS(QRT_KEYWORD_ROW){"", 0}};
const KeywordRow calbrix_keywords[] = {QRT_CALBRIX_WORDS(QRT_KEYWORD_ROW){"", 0}};
const KeywordRow BBUX[] = {QRT_LOOP_WORDS(QRT_KEYWORD_ROW){"", 0}};
#undef QRT_KEYWORD_ROW

namespace {

constexpr int kRows = 300;
KeywordRow rtab[kRows];
int nwords = 0;
bool built = false;
// Rows of the sorted table by first byte: words beginning with byte c are
// rows first_row[c] up to first_row[c + 1].
int first_row[257];

void append(const KeywordRow* table) {
  for (const KeywordRow* r = table; r->token != 0 && nwords < kRows; ++r) rtab[nwords++] = *r;
}

// Upper-cased copy of at most kWordCut characters; the length, or -1 when
// the word is longer than the cut (it can never match a row then).
int fold(const char* word, int length, char* key) {
  if (length > kWordCut) return -1;
  for (int i = 0; i < length; ++i) key[i] = ascii_upper(word[i]);
  key[length] = '\0';
  return length;
}

// The sorted rows hashed by their upper-cased words, so that a word is found
// with one hash and one compare: slot values are row + 1, 0 for empty. A
// word that stands in more than one row finds the row the binary search of
// the sorted rows finds.
constexpr int kWordSlots = 1024;  // a power of two, over three times kRows
int16_t word_slots[kWordSlots];
uint8_t row_length[kRows];

uint32_t word_hash(const char* key, int length) {
  uint32_t h = static_cast<uint32_t>(length);
  for (int i = 0; i < length; ++i) h = h * 31 + static_cast<unsigned char>(key[i]);
  return h;
}

// The binary search of the sorted rows for an upper-cased word: its row, or -1.
int search_rows(const char* key) {
  const auto first = static_cast<unsigned char>(key[0]);
  int low = first_row[first], high = first_row[first + 1] - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = std::strcmp(rtab[mid].word, key);
    if (c == 0) return mid;
    if (c > 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
}

void hash_rows() {
  std::memset(word_slots, 0, sizeof word_slots);
  for (int row = 0; row < nwords; ++row) {
    const int length = static_cast<int>(std::strlen(rtab[row].word));
    row_length[row] = static_cast<uint8_t>(length);
    if (length == 0 || length > kWordCut || search_rows(rtab[row].word) != row) continue;
    uint32_t slot = word_hash(rtab[row].word, length) & (kWordSlots - 1);
    while (word_slots[slot] != 0) slot = (slot + 1) & (kWordSlots - 1);
    word_slots[slot] = static_cast<int16_t>(row + 1);
  }
}

}  // namespace

void uRSVsort() {
  nwords = 0;
  append(default_keywords);
  if (is_CLBX) append(calbrix_keywords);
  append(m47_keywords);
  if (is_CLBX || dialect_loop_words) append(BBUX);
  for (int gap = nwords / 2; gap > 0; gap /= 2)
    for (int i = gap; i < nwords; ++i)
      for (int j = i - gap; j >= 0 && std::strcmp(rtab[j].word, rtab[j + gap].word) > 0; j -= gap) {
        KeywordRow t = rtab[j];
        rtab[j] = rtab[j + gap];
        rtab[j + gap] = t;
      }
  for (int c = 0, row = 0; c <= 256; ++c) {
    while (row < nwords && static_cast<unsigned char>(rtab[row].word[0]) < c) ++row;
    first_row[c] = row;
  }
  hash_rows();
  built = true;
}

int reserved_word_count() {
  if (!built) uRSVsort();
  return nwords;
}

int uRSVDwd(const char* word, int length) {
  char key[kWordCut + 1];
  if (fold(word, length, key) < 0) return -1;
  return reserved_word_upper(key, length);
}

int reserved_word_upper(const char* key, int length) {
  if (!built) uRSVsort();
  if (length <= 0 || length > kWordCut) return -1;
  for (uint32_t slot = word_hash(key, length) & (kWordSlots - 1);; slot = (slot + 1) & (kWordSlots - 1)) {
    const int row = word_slots[slot] - 1;
    if (row < 0) return -1;
    if (row_length[row] == length && std::memcmp(rtab[row].word, key, static_cast<size_t>(length)) == 0)
      return rtab[row].token;
  }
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
