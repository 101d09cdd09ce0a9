#include "compiler/reserved_words.h"

#include <cctype>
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
  for (int i = 0; i < length; ++i) key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  key[length] = '\0';
  return length;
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
  built = true;
}

int reserved_word_count() {
  if (!built) uRSVsort();
  return nwords;
}

int uRSVDwd(const char* word, int length) {
  if (!built) uRSVsort();
  char key[kWordCut + 1];
  if (fold(word, length, key) < 0) return -1;
  const auto first = static_cast<unsigned char>(key[0]);
  int low = first_row[first], high = first_row[first + 1] - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = std::strcmp(rtab[mid].word, key);
    if (c == 0) return rtab[mid].token;
    if (c > 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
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
