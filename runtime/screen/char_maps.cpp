// Character maps of the printers and the console.
#include "screen/char_maps.h"

#include "base/string_utils.h"
#include "qrt/config_access.h"
#include "screen/screen_state.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The next line of f, cleaned: at most 79 characters (the rest of a longer
// line dropped), leading blanks and tabs and any comment removed, trailing
// blanks too. false at the end of the file.
bool next_line(FILE* f, std::string& line) {
  line.clear();
  int c = std::fgetc(f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(f))
    if (line.size() < kMapMaxLine) line += static_cast<char>(c);
  std::size_t start = line.find_first_not_of(" \t");
  line.erase(0, start == std::string::npos ? line.size() : start);
  if (std::size_t colon = line.find(':'); colon != std::string::npos) line.erase(colon);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return true;
}

// A hexadecimal number of 1 to 255 at p; p moves past it.
bool hex_byte(const char*& p, int& value) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  value = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(*p))
                              ? *p - '0'
                              : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
    if (value > 255) return false;
  }
  return value >= 1;
}

// "from , to": the pair's two bytes appended to pairs.
bool read_pair(const std::string& line, std::string& pairs) {
  const char* p = line.c_str();
  int from = 0, to = 0;
  if (!hex_byte(p, from)) return false;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p++ != ',') return false;
  if (!hex_byte(p, to)) return false;
  pairs += static_cast<char>(from);
  pairs += static_cast<char>(to);
  return true;
}

int replacement(const std::string& map, int c) {
  for (std::size_t i = 0; i + 1 < map.size(); i += 2)
    if (static_cast<unsigned char>(map[i]) == (c & 0xff)) return static_cast<unsigned char>(map[i + 1]);
  return c;
}

}  // namespace

int find_map(const char* name, std::string& pairs) {
  pairs.clear();
  const char* path = uGETenv("BBMAPFILE");
  if (!path || !name) return -1;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "r"), std::fclose);
  if (!f) return -1;
  std::string line;
  bool found = false;
  while (!found && next_line(f.get(), line)) found = !line.empty() && cb_strcmp(line.c_str(), name) == 0;
  if (!found) return -1;
  while (next_line(f.get(), line)) {
    if (line.empty()) continue;
    if (line[0] == '/') break;
    if (pairs.size() / 2 >= kMapMaxPairs || !read_pair(line, pairs)) {
      pairs.clear();
      return -1;
    }
  }
  return 0;
}

void console_map() {
  conmap.clear();
  const char* name = uGETenv("BBCONMAP");
  if (name && find_map(name, conmap) != 0) conmap.clear();
}

void new_prt_map(int channel, const char* device) {
  prtmap.clear();
  pchan = -1;
  if (!device) return;
  const char* base = device;
  for (const char* p = device; *p; ++p)
    if (*p == '/' || *p == ':') base = p + 1;
  if (find_map(base, prtmap) == 0) pchan = channel;
}

void map_close(int channel) {
  if (channel != pchan) return;
  prtmap.clear();
  pchan = -1;
}

int map_conch(int c) { return replacement(conmap, c); }

int map_prtch(int channel, int c) { return channel == pchan && channel >= 0 ? replacement(prtmap, c) : c; }
