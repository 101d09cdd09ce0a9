// Scanning of input items.
#include "interp/input_fields.h"

namespace {

// Cuts one item at a time out of a line of bytes. The three scans share the caller's pos, so
// successive calls walk through the line, and they report trouble in flags instead of raising it,
// which leaves a retry or an error to the caller. Carriage return and NUL end a whole-line field
// but are ordinary bytes to the item scans.
bool ends_item(uint8_t c) { return c == ',' || c == '\n' || c == '\f'; }
bool ends_field(uint8_t c) { return c == '\n' || c == '\r' || c == '\f' || c == 0; }

void skip_blanks(const uint8_t* line, int len, int& pos) {
  while (pos < len && line[pos] == ' ') ++pos;
}

}  // namespace

// Blanks between digits are passed over: "12 3,45" gives the digits 123 and leaves pos at 5, on
// the 4. A minus sign counts only before the first digit.
NumericField scan_numeric(const uint8_t* line, int len, int& pos) {
  NumericField f;
  skip_blanks(line, len, pos);
  if (pos < len && line[pos] == '-') {
    f.negative = true;
    ++pos;
  }
  for (;;) {
    if (pos >= len) {
      f.eof = true;
      return f;
    }
    uint8_t c = line[pos++];
    if (ends_item(c)) return f;
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      // The work area holds 44 digits; a longer run is refused, not cut.
      if (static_cast<int>(f.digits.size()) >= kMaxNumericDigits) {
        f.bad = true;
        return f;
      }
      f.digits.push_back(static_cast<char>(c));
      continue;
    }
    f.bad = true;
    return f;
  }
}

StringField scan_string(const uint8_t* line, int len, int& pos) {
  StringField f;
  skip_blanks(line, len, pos);
  if (pos < len && line[pos] == '"') {
    ++pos;
    for (;;) {
      if (pos >= len) {
        f.eof = true;
        return f;
      }
      uint8_t c = line[pos++];
      if (c == '"') break;
      if (c == '\n') {
        // The line ended inside the quotes.
        f.quote_error = true;
        return f;
      }
      f.value.push_back(static_cast<char>(c));
    }
    if (pos >= len) {
      f.eof = true;
      return f;
    }
    // The terminator must follow the closing quote directly; even a blank there is a quote error.
    if (!ends_item(line[pos])) {
      f.quote_error = true;
      return f;
    }
    ++pos;
    return f;
  }
  for (;;) {
    if (pos >= len) {
      f.eof = true;
      return f;
    }
    uint8_t c = line[pos++];
    if (ends_item(c)) return f;
    f.value.push_back(static_cast<char>(c));
  }
}

StringField scan_whole(const uint8_t* line, int len, int& pos) {
  StringField f;
  skip_blanks(line, len, pos);
  for (;;) {
    if (pos >= len) {
      f.eof = true;
      return f;
    }
    uint8_t c = line[pos++];
    if (ends_field(c)) return f;
    f.value.push_back(static_cast<char>(c));
  }
}
