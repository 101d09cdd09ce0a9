// The remote IDE's command reader.
#include "base/ide_command_reader.h"

#include "base/base_hooks.h"

namespace {

IdeRequest g_last;

// Seven digits keep the value at 9999999 or less, so the multiplication in read_number cannot
// overflow even a 32-bit long.
constexpr int kMaxDigits = 7;

// A number of up to 7 digits ended by ";".
bool read_number(int (*next)(), std::string& consumed, long& value) {
  // A byte is appended to consumed before it is judged, so a rejected byte is in there too and the
  // caller sees exactly what was taken from the stream. A lone ";" fails for want of a digit, and
  // after seven digits only ";" is accepted.
  value = 0;
  for (int digits = 0;; ++digits) {
    int c = next();
    if (c < 0) return false;
    consumed += static_cast<char>(c);
    if (c == ';') return digits > 0;
    if (c < '0' || c > '9' || digits == kMaxDigits) return false;
    value = value * 10 + (c - '0');
  }
}

bool read_text(int (*next)(), std::string& consumed, std::string& text) {
  long n = 0;
  if (!read_number(next, consumed, n)) return false;
  text.clear();
  // The count alone decides where the text ends, so a ";" or control byte inside it is plain data.
  // "0;" gives an empty text and still succeeds.
  for (long i = 0; i < n; ++i) {
    int c = next();
    if (c < 0) return false;
    consumed += static_cast<char>(c);
    text += static_cast<char>(c);
  }
  return true;
}

bool read_digit(int (*next)(), std::string& consumed, int& digit) {
  int c = next();
  if (c < 0) return false;
  consumed += static_cast<char>(c);
  if (c < '0' || c > '9') return false;
  digit = c - '0';
  return true;
}

}  // namespace

bool read_ide_command(int (*next)(), std::string& consumed, IdeRequest& request) {
  request = IdeRequest{};
  int letter = next();
  if (letter < 0) return false;
  consumed += static_cast<char>(letter);
  request.letter = static_cast<char>(letter);
  switch (letter) {
    case 'A': case 'D': case 'G': case 'H': case 'I':
      return true;
    case 'B':
      // The order of the two reads is the wire order: after "B", the bytes "12;xy" give digit 1,
      // then length 2 and text "xy".
      return read_digit(next, consumed, request.digit) && read_text(next, consumed, request.text);
    case 'C': case 'E':
      return read_text(next, consumed, request.text);
    case 'F':
      return read_number(next, consumed, request.number);
    case 'J':
      return read_digit(next, consumed, request.digit);
    default:
      return false;
  }
}

const IdeRequest& last_ide_request() { return g_last; }

void store_ide_request(const IdeRequest& request) {
  // Stored before the hook runs, so a hook that calls last_ide_request already gets this request.
  g_last = request;
  if (base_hooks().ide_command) base_hooks().ide_command(request);
}
