// PRINT USING formats and fields.
#include "screen/using_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/error_numbers.h"
#include "base/errors.h"

namespace {

constexpr char kQuote = '\'';
// Repetition counts are capped here; any larger count overflows the format.
constexpr int kCountCap = kUsingFormatMax + 1;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_field_letter(int c) { return c > 0 && std::strchr("ADEFKRSMN", c) != nullptr; }
bool has_decimals(int letter) { return letter > 0 && std::strchr("DEFMN", letter) != nullptr; }

[[noreturn]] void bad_format() { uRTERR(kErrBadFormat); }
[[noreturn]] void too_long() { uRTERR(kErrFormatTooLong); }

// The index just past the closing quote of the literal that opens at i, or
// npos when it is not closed.
size_t past_literal(const std::string& f, size_t i) {
  const size_t close = f.find(kQuote, i + 1);
  return close == std::string::npos ? close : close + 1;
}

// The end of the field description that starts at i: the letter, its width,
// one ',' and a '.' with the decimals; O takes the description after it.
size_t past_description(const std::string& f, size_t i, bool group) {
  if (f[i] == 'O') {
    const size_t j = i + 1;
    if (j < f.size() && (is_field_letter(f[j]) || f[j] == 'O' || (group && f[j] == 'G')))
      return past_description(f, j, group);
    return j;
  }
  if (f[i] == 'G') return i + 1;
  size_t j = i + 1;
  while (j < f.size() && is_digit(f[j])) ++j;
  if (j < f.size() && f[j] == ',') ++j;
  if (j < f.size() && f[j] == '.') {
    ++j;
    while (j < f.size() && is_digit(f[j])) ++j;
  }
  return j;
}

// The index of the ')' that closes the '(' at i, quotes respected; npos when
// there is none.
size_t matching_paren(const std::string& f, size_t i) {
  int depth = 0;
  for (size_t j = i; j < f.size(); ++j) {
    if (f[j] == kQuote) {
      j = past_literal(f, j);
      if (j == std::string::npos) return j;
      --j;
    } else if (f[j] == '(') {
      ++depth;
    } else if (f[j] == ')' && --depth == 0) {
      return j;
    }
  }
  return std::string::npos;
}

std::string repeated(std::string_view piece, int n) {
  if (static_cast<size_t>(n) * piece.size() > kUsingFormatMax) too_long();
  std::string out;
  for (int k = 0; k < n; ++k) out += piece;
  return out;
}

// Whether the digit at i is a repetition count: not after a field letter, a
// digit, T, L, '.' or '_'.
bool count_at(const std::string& f, size_t i) {
  if (!is_digit(f[i])) return false;
  if (i == 0) return true;
  const char before = f[i - 1];
  return !(is_field_letter(before) || is_digit(before) || before == 'T' || before == 'L' ||
           before == '.' || before == '_');
}

// One pass of repetition expansion; false when it changed nothing. A count
// before a '(' without its ')' stops all expansion (*stop).
bool expand_once(std::string& f, bool group, bool* stop) {
  bool changed = false;
  for (size_t i = 0; i < f.size();) {
    if (f[i] == kQuote) {
      i = past_literal(f, i);
      if (i == std::string::npos) break;
      continue;
    }
    if (!count_at(f, i)) {
      ++i;
      continue;
    }
    size_t j = i;
    int n = 0;
    while (j < f.size() && is_digit(f[j])) n = std::min(n * 10 + (f[j++] - '0'), kCountCap);
    size_t k = j;
    while (k < f.size() && (f[k] == ' ' || f[k] == ',')) ++k;
    if (k == f.size()) break;
    std::string copy;
    size_t end;
    const char what = f[k];
    if (what == kQuote) {
      end = past_literal(f, k);
      if (end == std::string::npos) break;
      copy = "'" + repeated(std::string_view(f).substr(k + 1, end - k - 2), n) + "'";
    } else if (is_field_letter(what) || what == 'O' || (group && what == 'G')) {
      end = past_description(f, k, group);
      copy = repeated(std::string_view(f).substr(k, end - k), n);
    } else if (what == '(') {
      const size_t close = matching_paren(f, k);
      if (close == std::string::npos) {
        *stop = true;
        return changed;
      }
      end = close + 1;
      copy = repeated(f.substr(k, end - k) + ",", n);
    } else {
      i = j;
      continue;
    }
    if (f.size() - (end - i) + copy.size() > kUsingFormatMax) too_long();
    f.replace(i, end - i, copy);
    i += copy.size();
    changed = true;
  }
  return changed;
}

void expand(std::string& f, bool group) {
  bool stop = false;
  while (!stop && expand_once(f, group, &stop)) {
  }
}

// Every G outside quotes becomes the group text; after an O, each D, E and F
// of the inserted text gets an O of its own.
void insert_group(std::string& f, const std::string& group) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == kQuote) {
      const size_t end = past_literal(f, i);
      const size_t stop = end == std::string::npos ? f.size() : end;
      out.append(f, i, stop - i);
      i = stop - 1;
      continue;
    }
    if (f[i] != 'G') {
      out += f[i];
      continue;
    }
    const bool zero = i > 0 && f[i - 1] == 'O';
    bool quoted = false;
    for (const char c : group) {
      if (c == kQuote) quoted = !quoted;
      if (zero && !quoted && (c == 'D' || c == 'E' || c == 'F')) out += 'O';
      out += c;
    }
    if (out.size() > kUsingFormatMax) too_long();
  }
  f = std::move(out);
}

}  // namespace

namespace {
// Cuts an over-long text to its last n characters behind a '*'; the room
// left to pad otherwise.
size_t cut_to(std::string& text, int n) {
  const size_t w = static_cast<size_t>(std::max(n, 0));
  if (text.size() <= w) return w - text.size();
  text.erase(0, text.size() - w);
  if (w > 0) text[0] = '*';
  return 0;
}
}  // namespace

void uJUSTR(std::string& text, int n) { text.insert(0, cut_to(text, n), ' '); }

void uJUSTL(std::string& text, int n) { text.append(cut_to(text, n), ' '); }

void UsingFormat::start(std::string_view format, const UsingSettings& settings) {
  stop();
  settings_ = settings;
  if (settings_.group.size() > kUsingGroupMax) settings_.group.resize(kUsingGroupMax);
  const size_t nul = format.find('\0');
  if (nul != std::string_view::npos) format = format.substr(0, nul);
  if (format.size() >= kUsingFormatMax) too_long();
  std::string f(format);
  bool quoted = false;
  for (char& c : f) {
    if (c == kQuote) quoted = !quoted;
    else if (!quoted && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool group = !settings_.group.empty();
  expand(f, group);
  if (group) insert_group(f, settings_.group);
  pu_fmt = std::move(f);
  saved_.clear();
  has_saved_ = false;
  active_ = true;
  pu_eob = 10;
  pu_ff = pu_ov = pu_fill = ' ';
  pu_bp = pu_lfp = 0;
  pu_n1 = pu_n2 = pu_rcount = pending_count_ = 0;
  pu_ftype = kUsingNoField;
  pu_zero = after_lcode_ = false;
  valid_ = captured_ = false;
  empty_ = true;
  std::memset(line_, ' ', sizeof line_);
  pu_fp = 0;
  read_char();
  scan();
}

void UsingFormat::stop() {
  active_ = false;
  saved_.clear();
  has_saved_ = false;
}

void UsingFormat::read_char() {
  pu_ch = pu_fp < pu_fmt.size() ? static_cast<unsigned char>(pu_fmt[pu_fp++]) : -1;
}

int UsingFormat::read_digits() {
  int n = 0;
  while (is_digit(pu_ch)) {
    n = std::min(n * 10 + (pu_ch - '0'), kCountCap);
    read_char();
  }
  return n;
}

void UsingFormat::room_for(int columns) const {
  if (pu_bp + columns > kUsingLineMax) too_long();
}

void UsingFormat::blank_columns(int n) {
  room_for(n);
  std::memset(line_ + pu_bp, ' ', static_cast<size_t>(n));
  pu_bp += n;
  empty_ = false;
}

void UsingFormat::literal() {
  pu_lfp = pu_bp;
  read_char();
  while (pu_ch != kQuote) {
    if (pu_ch < 0) bad_format();
    room_for(1);
    line_[pu_bp++] = static_cast<char>(pu_ch);
    read_char();
  }
  empty_ = false;
  read_char();
}

// Scans from the current character to the next field, acting on the codes
// before it; at the end of the format the kind becomes "no field".
void UsingFormat::scan() {
  for (;;) {
    const int c = pu_ch;
    if (c < 0) {
      pu_ftype = kUsingNoField;
      return;
    }
    if (c == ' ' || c == ',' || c == '(' || c == ')') {
      read_char();
      continue;
    }
    if (is_field_letter(c)) {
      field_description(c);
      return;
    }
    const bool lcode_before = after_lcode_;
    after_lcode_ = false;
    switch (c) {
      case 'O':
        pu_zero = true;
        read_char();
        break;
      case kQuote: literal(); break;
      case 'X':
        blank_columns(1);
        read_char();
        break;
      case 'P':
        pu_eob = 12;
        read_char();
        break;
      case 'Z':
        pu_eob = 0;
        read_char();
        break;
      case 'T': {
        read_char();
        const int n = read_digits();
        if (n > kUsingLineMax) bad_format();
        pu_bp = n == 0 ? pu_lfp : n - 1;
        break;
      }
      case '-': {
        read_char();
        if (!is_digit(pu_ch)) bad_format();
        const int n = read_digits();
        if (pu_ch != 'X' || n > pu_bp) bad_format();
        pu_bp -= n;
        read_char();
        break;
      }
      case 'L': {
        const size_t at = pu_fp - 1;
        read_char();
        const int code = read_digits();
        if (code == 9 || code == 10 || code == 11) {
          pu_ftype = code == 9 ? kUsingCount : code == 10 ? kUsingCapture : kUsingLoad;
          l9_at_ = at;
          l9_len_ = (pu_ch < 0 ? pu_fmt.size() : pu_fp - 1) - at;
          pu_rcount = 1;
          pending_count_ = 0;
          return;
        }
        if (code != 6 && code != 7 && code != 8 && code != 12) bad_format();
        if (pu_ch == '_') read_char();
        if (pu_ch < 0) bad_format();
        const char set = static_cast<char>(pu_ch);
        if (code == 6) pu_ff = set;
        else if (code == 7) pu_ov = set;
        else if (code == 8) pu_fill = set;
        else pu_dpoint = set;
        read_char();
        after_lcode_ = true;
        break;
      }
      default: {
        if (!is_digit(c)) bad_format();
        const int n = read_digits();
        if (pu_ch == 'X') {
          blank_columns(n);
          read_char();
        } else if (pu_ch == '(') {
          pending_count_ = n;
          read_char();
        } else if (!lcode_before) {
          bad_format();
        }
        break;
      }
    }
  }
}

void UsingFormat::field_description(int letter) {
  read_char();
  int w = read_digits();
  if (pu_ch == ',') read_char();
  int d = 0;
  if (has_decimals(letter)) {
    if (pu_ch == '.') {
      read_char();
      if (pu_ch < 0) d = settings_.m47 ? 0 : 1;
      else d = read_digits();
      d = std::min(d, w);
    } else if (settings_.m47) {
      if (pu_ch == ',') read_char();
    } else {
      bad_format();
    }
  }
  if (letter == 'A' && w == 0) w = 1;
  pu_ftype = letter;
  pu_n1 = w;
  pu_n2 = d;
  pu_rcount = std::max(pending_count_, 1);
  pending_count_ = 0;
}

int UsingFormat::next_kind() {
  if (pu_ftype == kUsingNoField && valid_) {
    // Used up: the format starts again on the same line, after an L9 from
    // its text as it was before the substitution.
    if (has_saved_) pu_fmt = saved_;
    pu_fp = 0;
    pu_rcount = pending_count_ = 0;
    after_lcode_ = false;
    read_char();
    scan();
  }
  return pu_ftype;
}

// After an item: the same field again while its count lasts, else the next.
void UsingFormat::taken() {
  valid_ = true;
  if (pu_rcount > 1) {
    --pu_rcount;
    return;
  }
  scan();
}

void UsingFormat::numeric_done() {
  pu_fill = ' ';
  pu_dpoint = '.';
  pu_zero = false;
  if (!settings_.calbrix && !settings_.m47) pu_ff = ' ';
}

std::string UsingFormat::digits(uint64_t magnitude) const {
  std::string s = std::to_string(magnitude);
  const int d = pu_n2;
  if (d > 0) {
    const size_t least = static_cast<size_t>(settings_.calbrix ? d : d + 1);
    if (s.size() < least) s.insert(0, least - s.size(), '0');
    s.insert(s.size() - static_cast<size_t>(d), 1, pu_dpoint);
  }
  return s;
}

// The field's text before the merge, pu_n1 characters wide.
std::string UsingFormat::numeric_text(int64_t value) const {
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int w = pu_n1;
  std::string t;
  // Blanks before the last character become the fill character.
  auto fill_before_last = [&](size_t from) {
    for (size_t i = from; i + 1 < t.size(); ++i)
      if (t[i] == ' ') t[i] = pu_fill;
  };
  auto fill_after_first = [&] {
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i] == ' ') t[i] = pu_fill;
  };
  switch (pu_ftype) {
    case 'D':
    case 'E': {
      const int width = pu_ftype == 'D' ? w : w - 1;
      t = digits(magnitude);
      if (pu_ff != ' ' && t.size() < static_cast<size_t>(width)) t.insert(0, 1, pu_ff);
      uJUSTR(t, width);
      if (pu_ftype == 'E') t += negative ? '-' : ' ';
      fill_before_last(0);
      if (pu_ftype == 'D' && negative && !t.empty()) t[0] = t[0] == ' ' || t[0] == pu_fill ? '-' : '*';
      break;
    }
    case 'F': {
      t = digits(magnitude);
      uJUSTR(t, w);
      if (negative) {
        // The rightmost blank left of the integer digits takes the sign.
        int i = w - 1 - (pu_n2 > 0 ? pu_n2 + 1 : 0);
        while (i >= 0 && t[static_cast<size_t>(i)] != ' ') --i;
        if (i >= 0) t[static_cast<size_t>(i)] = '-';
        else if (!t.empty()) t[0] = '*';
      }
      if (settings_.calbrix && settings_.calbrix_fill) fill_before_last(0);
      break;
    }
    case 'K': {
      char octal[16];
      std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
      t = octal;
      uJUSTR(t, w);
      break;
    }
    case 'M':
    case 'N': {
      t = digits(magnitude);
      if (negative) {
        if (pu_ftype == 'M') t.insert(0, 1, '-');
        else t += '-';
      }
      if (pu_ff != ' ' && t.size() < static_cast<size_t>(w)) t += pu_ff;
      uJUSTL(t, w);
      fill_after_first();
      break;
    }
    default: break;
  }
  return t;
}

// Lays a numeric field's text over the line from its right end: digits land
// on blank columns or on the digit position character; other characters of
// the line stay, so a literal mask keeps its punctuation.
void UsingFormat::merge(const std::string& field, int kind) {
  const int w = static_cast<int>(field.size());
  const int first = pu_bp;
  int sig = 0;
  while (sig < w && (field[static_cast<size_t>(sig)] == ' ' ||
                     (settings_.keep_fill && field[static_cast<size_t>(sig)] == pu_fill)))
    ++sig;
  int i = w - 1;
  for (int col = first + w - 1; col >= first; --col) {
    char& c = line_[col];
    const char t = field[static_cast<size_t>(i)];
    if (t == ' ' && c == ' ') {
      --i;
      continue;
    }
    if (kind == 'E' && col == first + w - 1) {
      c = t;
      --i;
      continue;
    }
    if (c == pu_ov || (c == ' ' && !is_digit(t))) {
      if (!(kind == 'F' && t == ' ')) c = t;
      --i;
      continue;
    }
    if ((kind == 'F' && t == '-' && settings_.float_sign) ||
        (t == pu_ff && pu_ff != ' ' && (settings_.calbrix || settings_.keep_fill))) {
      c = t;
      --i;
      continue;
    }
    if (i < sig && kind != 'F') c = settings_.keep_fill && kind != 'K' ? pu_fill : ' ';
  }
  for (int k = sig; k <= i; ++k) {
    const char t = field[static_cast<size_t>(k)];
    if (t != pu_fill && t != pu_ff) {
      line_[first] = '*';
      break;
    }
  }
}

void UsingFormat::number(int64_t value) {
  const int kind = next_kind();
  if (kind == kUsingNoField) return;  // no field ever took an item: dropped
  if (pu_zero && value == 0 && is_field_letter(kind)) {
    pu_lfp = pu_bp;
    blank_columns(pu_n1);
  } else if (kind == kUsingCount) {
    // The value becomes the repetition count of what follows the L9.
    if (!has_saved_) {
      saved_ = pu_fmt;
      has_saved_ = true;
    }
    // A blank keeps the count apart from a field or code it would join.
    std::string count = std::to_string(value == 0 ? 1 : value);
    if (l9_at_ > 0 && is_digit(count[0]) && !count_at(pu_fmt.substr(l9_at_ - 1, 1) + count, 1))
      count.insert(0, 1, ' ');
    pu_fmt.replace(l9_at_, l9_len_, count);
    expand(pu_fmt, !settings_.group.empty());
    if (pu_fmt.size() > kUsingFormatMax) too_long();
    pu_fp = l9_at_;
    read_char();
    numeric_done();
    valid_ = true;
    scan();
    return;
  } else if (has_decimals(kind) || kind == 'K') {
    if (kind == 'E' && pu_n1 == 0) {
      numeric_done();
      taken();
      return;
    }
    room_for(pu_n1);
    pu_lfp = pu_bp;
    merge(numeric_text(value), kind);
    pu_bp += pu_n1;
    empty_ = false;
  } else {
    bad_format();  // a string field, L10 or L11
  }
  numeric_done();
  taken();
}

void UsingFormat::text(std::string_view item) {
  const int kind = next_kind();
  if (kind == kUsingNoField) return;
  pu_lfp = pu_bp;
  const size_t w = static_cast<size_t>(pu_n1);
  std::string t;
  switch (kind) {
    case 'A':
      t = item.substr(0, std::min(item.size(), w));
      std::replace(t.begin(), t.end(), '\0', ' ');
      t.append(w - t.size(), ' ');
      break;
    case 'R':
      t = item.size() > w ? item.substr(item.size() - w) : item;
      t.insert(0, w - t.size(), ' ');
      break;
    case 'S': t = item.substr(0, std::min(item.size(), w)); break;
    case kUsingLoad: {
      const size_t n = std::min(item.size(), sizeof line_);
      std::memset(line_, ' ', sizeof line_);
      std::memcpy(line_, item.data(), n);
      empty_ = false;
      taken();
      return;
    }
    default: bad_format();  // a numeric field, L9 or L10
  }
  room_for(static_cast<int>(t.size()));
  std::memcpy(line_ + pu_bp, t.data(), t.size());
  pu_bp += static_cast<int>(t.size());
  empty_ = false;
  taken();
}

std::string UsingFormat::capture(uint32_t room) {
  if (next_kind() != kUsingCapture) bad_format();
  pu_lfp = pu_bp;
  std::string got;
  if (settings_.calbrix) {
    got.assign(line_, static_cast<size_t>(pu_bp));
    pu_bp = 0;
  } else {
    got.assign(line_, std::min<size_t>(room, sizeof line_));
  }
  if (got.size() > room) got.resize(room);
  if (empty_) captured_ = true;
  taken();
  return got;
}

UsingLine UsingFormat::end() {
  active_ = false;
  if (pu_ftype != kUsingCount) scan();
  UsingLine out;
  out.ending = pu_eob;
  if (!captured_ && !empty_) {
    size_t n = static_cast<size_t>(pu_bp);
    const void* nul = std::memchr(line_, '\0', n);
    if (nul) {
      n = static_cast<size_t>(static_cast<const char*>(nul) - line_);
      out.cut = true;
    }
    out.text.assign(line_, n);
  }
  stop();
  return out;
}
