#include "support/bounded_text.h"

#include <cstring>

int copy_bounded(char* out, int size, std::string_view text) {
  if (!out || size <= 0) return 0;
  const std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}

bool read_bounded_line(FILE* f, std::string& line, std::size_t max) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < max) line.push_back(static_cast<char>(c));
  }
  return any;
}
