// Byte-string helpers.
#include "base/string_utils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

// Changes, compares, copies, searches and splits byte strings held in buffers the caller owns.
// Routines taking a count run exactly that many bytes and ignore NULs, while the others stop at
// the terminator and need one. TextFields instead moves one cursor, at_, forward through a text,
// and its first failed read clears ok_, which turns later reads away. The shared state is
// fbegin_component, which every fbegin call overwrites and which points into that call's path, so
// it lasts only as long as that buffer.
const char* fbegin_component = nullptr;

namespace {

unsigned char fold_up(unsigned char c) { return static_cast<unsigned char>(std::toupper(c)); }

// Folds the low seven bits and adds the top bit back: with toupper, 225 becomes 97, then 65, then
// 193.
unsigned char keep_top(unsigned char c, int (*map)(int)) {
  if (c >= 128) return static_cast<unsigned char>(map(c - 128) + 128);
  return static_cast<unsigned char>(map(c));
}

// Whether the platform's memcmp orders bytes as unsigned; found once.
bool platform_memcmp_unsigned() {
  // The blocks differ only in 0x7F against 0x80. Compared as signed bytes, 0x80 would be -128 and
  // the first block would come out greater.
  static const int answer = [] {
    const unsigned char a[4] = {0x01, 0x02, 0x03, 0x7F};
    const unsigned char b[4] = {0x01, 0x02, 0x03, 0x80};
    return std::memcmp(a, b, 4) < 0 ? 1 : 0;
  }();
  return answer == 1;
}

}  // namespace

void uUPPER(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void uLOWER(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

void uSTR_n_toupper(char* bytes, int n) {
  for (int i = 0; i < n; ++i)
    bytes[i] = static_cast<char>(keep_top(static_cast<unsigned char>(bytes[i]), std::toupper));
}

void uSTR_n_tolower(char* bytes, int n) {
  for (int i = 0; i < n; ++i)
    bytes[i] = static_cast<char>(keep_top(static_cast<unsigned char>(bytes[i]), std::tolower));
}

int cb_memcmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i)
    if (fold_up(static_cast<unsigned char>(a[i])) != fold_up(static_cast<unsigned char>(b[i]))) return 1;
  return 0;
}

int cb_memcmp_f(const char* a, const char* b, int n) { return cb_memcmp(a, b, n); }

// A shorter text differs at its terminator, so neither pointer runs past its end.
int cb_strcmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (fold_up(static_cast<unsigned char>(*a)) != fold_up(static_cast<unsigned char>(*b))) return 1;
    if (!*a) return 0;
  }
}

int HVstricmp(const char* a, const char* b) {
  if (!a || !b) return 0;
  // Folds by range, not with toupper, so the process locale has no effect on the result.
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (;; ++a, ++b) {
    if (up(*a) != up(*b)) return 0;
    if (!*a) return 1;
  }
}

// For "C:\dir\x" the result is 7. A path ending in a separator gives an empty component, and one
// without separators gives 0.
int fbegin(const char* path) {
  int at = 0;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') at = i + 1;
  fbegin_component = path + at;
  return at;
}

void uPREFIX(char* text, const char* prefix) {
  std::size_t p = std::strlen(prefix);
  // The ranges may overlap, hence memmove. The extra byte carries the terminator along, and this
  // must precede the copy that overwrites the front.
  std::memmove(text + p, text, std::strlen(text) + 1);
  std::memcpy(text, prefix, p);
}

void uMVC(const void* source, void* destination, int n) {
  const auto* s = static_cast<const unsigned char*>(source);
  auto* d = static_cast<unsigned char*>(destination);
  for (int i = 0; i < n; ++i) d[i] = s[i];
}

void uCVM(const void* source, void* destination, int n) {
  const auto* s = static_cast<const unsigned char*>(source);
  auto* d = static_cast<unsigned char*>(destination);
  for (int i = n - 1; i >= 0; --i) d[i] = s[i];
}

int uMemcmp(const void* a, const void* b, int n) {
  // A negative count would become a huge size_t in the cast below.
  if (n <= 0) return 0;
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  if (platform_memcmp_unsigned()) {
    // The platform's sign only; callers get the byte difference either way.
    if (std::memcmp(x, y, static_cast<std::size_t>(n)) == 0) return 0;
  }
  for (int i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  return 0;
}

void HVstrreverse(char* text) {
  std::size_t n = std::strlen(text);
  for (std::size_t i = 0; i < n / 2; ++i) {
    char c = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = c;
  }
}

const char* HVstrrstr(const char* text, const char* pattern) {
  std::size_t tn = std::strlen(text), pn = std::strlen(pattern);
  if (pn == 0) return text + tn;
  // Searching reversed copies makes the first match the last one. For "abcab" and "ab", "ba" is
  // found at 0 in "bacba", giving offset 5 - 0 - 2 = 3.
  std::string rt(text, tn), rp(pattern, pn);
  HVstrreverse(rt.data());
  HVstrreverse(rp.data());
  std::size_t at = rt.find(rp);
  if (at == std::string::npos) return nullptr;
  return text + (tn - at - pn);
}

namespace {
// The white space of the "C" locale, whatever locale the process set.
bool is_field_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

void TextFields::skip_blanks() {
  while (at_ < text_.size() && is_field_blank(text_[at_])) ++at_;
}

bool TextFields::word(std::string& out) {
  if (!ok_) return false;
  skip_blanks();
  if (at_ == text_.size()) return ok_ = false;
  const std::size_t from = at_;
  while (at_ < text_.size() && !is_field_blank(text_[at_])) ++at_;
  out.assign(text_.substr(from, at_ - from));
  return true;
}

bool TextFields::number(int& out) {
  if (!ok_) return false;
  skip_blanks();
  if (at_ == text_.size()) return ok_ = false;
  out = 0;
  const bool negative = at_ < text_.size() && text_[at_] == '-';
  if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
  if (at_ == text_.size() || text_[at_] < '0' || text_[at_] > '9') return ok_ = false;
  // The magnitude in 64 bits, held at the first value past an int's range.
  constexpr long long kPast = 2147483649LL;
  long long magnitude = 0;
  // Digits past the cap are still consumed, so the cursor ends behind the whole number. The cap is
  // one above INT_MIN's magnitude, so -2147483648 still fits.
  for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_)
    if (magnitude < kPast) magnitude = std::min(kPast, magnitude * 10 + (text_[at_] - '0'));
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX || value < INT_MIN) {
    out = value > 0 ? INT_MAX : INT_MIN;
    return ok_ = false;
  }
  out = static_cast<int>(value);
  return true;
}

// "a,,b," gives "a", "" and "b": the last step sets at to 5, the size, and the loop ends.
std::vector<std::string> text_pieces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(separator, at), text.size());
    pieces.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}
