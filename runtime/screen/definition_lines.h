// The line syntax that terminal and printer definition files share: lines
// read lower-cased with tabs as blanks up to a length limit, byte lists of
// hexadecimal pairs, and the "@(-n)" code prefix.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Reads f line by line. A newline ends a line and so does the end of the
// file; lines are counted from 1, empty ones included. Every character is
// lower-cased and a tab becomes a blank. Each line that is not empty goes to
// parse with its number; nothing longer than max_len characters is kept.
// true at the end of the file; false when a line is longer than max_len or
// the file cannot be read on (failed_line = the number of the lines before
// it) or parse refused one (failed_line = its number).
bool read_definition_lines(FILE* f, std::size_t max_len,
                           const std::function<bool(const std::string& line, int number)>& parse,
                           int& failed_line);

// A byte list from p to the end of the text or to a ':' met where an item
// would begin: two hexadecimal digits followed by a punctuation character, a
// blank or the end form one byte, and the character after them is taken
// with them; any other character is skipped, and so are the blanks after
// each item.
std::string read_byte_list(const char* p);

// "@", "(", "-", the decimal code number and ")", blanks allowed between;
// p at the "@". The code number goes to code and p past the ")". false for
// any other text, and for a number beyond the 32-bit range (never wrapped).
bool read_code_prefix(const char*& p, int& code);

// The value store of a definition: counted values (a count byte, the bytes,
// a 0 byte) appended one after the other and addressed by offset; -1 is the
// empty value. A value that would take the store beyond its limit ends the
// job with the store's fatal code.
class CountedStore {
 public:
  CountedStore(std::size_t limit, int fatal_code) : limit_(limit), fatal_(fatal_code) {}
  void reset(std::size_t limit) {
    bytes_.clear();
    limit_ = limit;
  }
  int add(const std::string& value);
  // The counted value at off (count byte first); the empty value for -1.
  const unsigned char* value(int off) const;
  // Its bytes without the count.
  std::string bytes(int off) const;
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t limit_;
  int fatal_;
};

// A keyword at p: letters, digits and "_" up to the first other character;
// p moves past it. false when it is longer than 20 characters.
bool read_keyword(const char*& p, std::string& keyword);

// Skips blanks.
inline const char* skip_blanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}
