// The fields of an input line: a numeric item, a string item (plain or in
// quotes) and a whole-line field, scanned from a line of bytes. A terminal
// line ends with a newline; reaching the end of the bytes is end of file.
#pragma once

#include <cstdint>
#include <string>

// Digits one numeric field may hold; a longer run is bad input.
constexpr int kMaxNumericDigits = 44;

struct NumericField {
  bool bad = false;       // a byte that is no digit, or too many digits
  bool eof = false;       // the bytes ran out before a terminator
  bool negative = false;  // a leading "-"
  std::string digits;     // no digits reads as 0
};

struct StringField {
  bool quote_error = false;  // a closing quote not followed by a terminator
  bool eof = false;
  std::string value;
};

// Each scan starts at pos and leaves pos behind the byte that ended the item
// (a comma or line end is taken with the item).
NumericField scan_numeric(const uint8_t* line, int len, int& pos);
StringField scan_string(const uint8_t* line, int len, int& pos);
// The rest of the line as one field: commas and quotes are data; it ends at
// newline, carriage return, form feed, NUL or end of file.
StringField scan_whole(const uint8_t* line, int len, int& pos);
