// Line syntax shared by the terminal and printer definition readers.
#include "screen/definition_lines.h"

#include "base/errors.h"

#include <ctype.h>

#include <cstdint>
#include <cstring>

namespace {

// The locale's character classes as the <cctype> tests read them, without a
// call per character.
bool in_class(char c, unsigned short bits) {
  return ((*__ctype_b_loc())[static_cast<unsigned char>(c)] & bits) != 0;
}

int hex_value(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool is_digit(char c) { return in_class(c, _ISdigit); }

const unsigned char kEmptyValue[2] = {0, 0};

}  // namespace

int CountedStore::add(const std::string& value) {
  if (bytes_.size() + value.size() + 2 > limit_) uFATAL(fatal_);
  int at = static_cast<int>(bytes_.size());
  bytes_ += static_cast<char>(value.size());
  bytes_ += value;
  bytes_ += '\0';
  return at;
}

const unsigned char* CountedStore::value(int off) const {
  return off < 0 || static_cast<std::size_t>(off) >= bytes_.size()
             ? kEmptyValue
             : reinterpret_cast<const unsigned char*>(bytes_.data()) + off;
}

std::string CountedStore::bytes(int off) const {
  const unsigned char* v = value(off);
  return std::string(reinterpret_cast<const char*>(v + 1), v[0]);
}

bool read_definition_lines(FILE* f, std::size_t max_len,
                           const std::function<bool(const std::string& line, int number)>& parse,
                           int& failed_line) {
  std::string line;
  line.reserve(max_len);
  int number = 0;
  char buf[4096];
  for (;;) {
    // The stream is this reader's alone: no locking per read.
    const std::size_t got = fread_unlocked(buf, 1, sizeof buf, f);
    if (got == 0) {
      // A file that cannot be read to its end (a directory, a device error)
      // fails after the lines read before.
      if (std::ferror(f)) {
        failed_line = number;
        return false;
      }
      if (line.empty()) return true;
      ++number;
      if (!parse(line, number)) {
        failed_line = number;
        return false;
      }
      return true;
    }
    const char* p = buf;
    const char* const end = buf + got;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* const stop = nl ? nl : end;
      const std::size_t run = static_cast<std::size_t>(stop - p);
      if (line.size() + run > max_len) {
        failed_line = number;
        return false;
      }
      const std::size_t at = line.size();
      line.resize(at + run);
      // The locale's own lower-case table, read once a block: the same
      // mapping as tolower without a call per character.
      const std::int32_t* const lower = *__ctype_tolower_loc();
      char* const out = line.data() + at;
      for (std::size_t i = 0; i < run; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        out[i] = c == '\t' ? ' ' : static_cast<char>(lower[c]);
      }
      if (!nl) break;
      ++number;
      if (!line.empty() && !parse(line, number)) {
        failed_line = number;
        return false;
      }
      line.clear();
      p = nl + 1;
    }
  }
}

std::string read_byte_list(const char* p) {
  std::string out;
  p = skip_blanks(p);
  while (*p && *p != ':') {
    if (in_class(p[0], _ISxdigit) && in_class(p[1], _ISxdigit) &&
        (p[2] == '\0' || p[2] == ' ' || in_class(p[2], _ISpunct))) {
      out += static_cast<char>(hex_value(p[0]) * 16 + hex_value(p[1]));
      p += p[2] ? 3 : 2;
    } else {
      ++p;
    }
    p = skip_blanks(p);
  }
  return out;
}

bool read_keyword(const char*& p, std::string& keyword) {
  constexpr std::size_t kMaxKeyword = 20;
  const char* q = p;
  while (in_class(*q, _ISalnum) || *q == '_') {
    if (static_cast<std::size_t>(q - p) == kMaxKeyword) {
      // The keyword is read up to the character that makes it too long.
      keyword.assign(p, q + 1);
      p = q + 1;
      return false;
    }
    ++q;
  }
  keyword.assign(p, q);
  p = q;
  return true;
}

bool read_code_prefix(const char*& p, int& code) {
  const char* q = skip_blanks(p + 1);
  if (*q++ != '(') return false;
  q = skip_blanks(q);
  if (*q++ != '-') return false;
  q = skip_blanks(q);
  if (!is_digit(*q)) return false;
  int64_t n = 0;
  while (is_digit(*q)) {
    n = n * 10 + (*q++ - '0');
    if (n > INT32_MAX) return false;
  }
  q = skip_blanks(q);
  if (*q++ != ')') return false;
  code = static_cast<int>(n);
  p = q;
  return true;
}
