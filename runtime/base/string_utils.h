// Byte-string helpers shared by the whole run-time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Blank-separated words and decimal numbers read from a text in turn, as a
// formatted input stream of the "C" locale reads them: a blank is a standard
// white-space character, a word runs to the next blank, a number to its
// first non-digit. A read that fails (nothing left, no digits) fails the
// reader, so that nothing after it is read.
class TextFields {
 public:
  explicit TextFields(std::string_view text) : text_(text) {}
  // The next word; false (out left alone) when none is left.
  bool word(std::string& out);
  // The next number, with its sign; false with out left alone when nothing
  // is left, with 0 when no number begins there, with the nearest int when
  // it does not fit.
  bool number(int& out);
  // What is left behind the last read, from the byte after it.
  std::string_view rest() const { return ok_ ? text_.substr(at_) : std::string_view(); }
  explicit operator bool() const { return ok_; }

 private:
  void skip_blanks();
  std::string_view text_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The pieces of text between separators, as reading it up to each separator
// gives them: no piece behind a final separator, none of an empty text.
std::vector<std::string> text_pieces(std::string_view text, char separator);
