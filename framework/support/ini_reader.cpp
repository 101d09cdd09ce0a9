// The ini reader and the setting accessors over it.
#include "support/ini_reader.h"
#include "support/bounded_text.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An empty name counts as none, both for the argument and for the variable.
const char* ini_file_name(const char* file) {
  if (file && *file) return file;
  const char* env = std::getenv("APPSERVERINI");
  return env && *env ? env : "appserver.ini";
}


void trim_right(std::string& s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
}

bool opens_section(const std::string& line) { return !line.empty() && (line[0] == '[' || line[0] == '('); }

// For section abc the line needs at least 5 characters and a closer at index 4, so [abcd] does not
// match. Text after the closer is ignored.
bool is_section(const std::string& line, const char* section) {
  const std::size_t n = std::strlen(section);
  if (!opens_section(line) || line.size() < n + 2) return false;
  if (strncasecmp(line.c_str() + 1, section, n) != 0) return false;
  return line[n + 1] == ']' || line[n + 1] == ')';
}

// Opens the file and reads up to the line after the section's header;
// null when the file or the section is not there.
FILE* open_at_section(const char* section, const char* file) {
  // The e flag closes the file on exec, so programs started meanwhile do not inherit it. On
  // success the caller must close the stream.
  FILE* f = std::fopen(ini_file_name(file), "re");
  if (!f) return nullptr;
  std::string line;
  while (read_bounded_line(f, line, kIniSectionLineMax))
    if (is_section(line, section)) return f;
  std::fclose(f);
  return nullptr;
}

// The next line of the open section, false at its end.
bool next_section_line(FILE* f, std::string& line) {
  // The header that ends the section is consumed by this read, so the stream cannot be used to
  // find that next section afterwards.
  if (!read_bounded_line(f, line, kIniKeyLineMax)) return false;
  return !opens_section(line);
}

// The value of a key line with its continuations.
// A "\" at the end of a piece goes on with the next line; the joined text
// holds at most kIniValueMax characters, and the first line that does not
// fit ends it.
std::string value_with_continuations(FILE* f, std::string value) {
  // Trimmed first, so that blanks or a line end after the backslash do not hide it.
  trim_right(value);
  bool more = !value.empty() && value.back() == '\\';
  if (more) value.pop_back();
  std::string next;
  // Continuation lines are not tested for a section header: one that starts with "[" still joins
  // the value.
  while (more && read_bounded_line(f, next, kIniKeyLineMax)) {
    trim_right(next);
    more = !next.empty() && next.back() == '\\';
    if (more) next.pop_back();
    // The 1 is the newline: after 1000 characters a piece of 22 fits and one of 23 is dropped.
    if (value.size() + 1 + next.size() > static_cast<std::size_t>(kIniValueMax)) break;
    value += '\n';
    value += next;
  }
  return value;
}


bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// Builds the result apart and copies it at the end, cut to size. With HOME=/u, "$HOME/x$$y"
// becomes "/u/x$y". An unset variable yields nothing, and inserted values are not scanned for
// further references.
void expand_env_references(const char* text, char* out, int size) {
  if (size <= 0) return;
  const std::string in = text;
  const std::size_t room = static_cast<std::size_t>(size - 1);
  std::string o;
  int refs = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // From the eleventh reference on, a "$" is copied as it stands; a "$$" uses up one of the ten
    // too.
    if (in[i] != '$' || refs >= kIniMaxReferences) {
      o += in[i];
      continue;
    }
    ++refs;
    if (i + 1 < in.size() && in[i + 1] == '$') {
      o += '$';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < in.size() && is_name_char(in[j])) ++j;
    if (j == i + 1) continue;  // a "$" without a name is removed
    const std::string name = in.substr(i + 1, j - i - 1);
    const char* v = std::getenv(name.c_str());
    const std::string value = v ? v : "";
    // With size 8 the room is 7: after "ab" a 6-character value would make 8, so the reference
    // itself is kept.
    if (o.size() + value.size() > room) o += in.substr(i, j - i);
    else o += value;
    i = j - 1;
  }
  copy_bounded(out, size, o);
}

extern "C" void HVGetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                          int size, const char* file) {
  if (size <= 0) return;
  std::string result = def ? def : "";
  if (FILE* f = open_at_section(section, file)) {
    const std::size_t n = std::strlen(key);
    std::string line;
    while (next_section_line(f, line)) {
      // The test of line[n] keeps key Port from matching PortMax=1, and the first matching line
      // wins.
      if (line.size() > n && line[n] == '=' && strncasecmp(line.c_str(), key, n) == 0) {
        result = value_with_continuations(f, line.substr(n + 1));
        break;
      }
    }
    std::fclose(f);
  }
  // The default takes this path too, so its references are expanded like those of a value from the
  // file.
  std::string cut = result.substr(0, static_cast<std::size_t>(size - 1));
  expand_env_references(cut.c_str(), out, size);
}

extern "C" void HVGetPrivateProfileStringReverse(const char* section, const char* value, const char* def,
                                                 char* out, int size, const char* file) {
  if (size <= 0) return;
  std::string result = def ? def : "";
  if (FILE* f = open_at_section(section, file)) {
    const std::size_t n = std::strlen(value);
    std::string line;
    while (next_section_line(f, line)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      // Compares the text as written, before any expansion; an empty value matches the first line
      // with an "=".
      if (strncasecmp(line.c_str() + eq + 1, value, n) == 0) {
        result = line.substr(0, eq);
        break;
      }
    }
    std::fclose(f);
  }
  std::string cut = result.substr(0, static_cast<std::size_t>(size - 1));
  expand_env_references(cut.c_str(), out, size);
}

extern "C" int HVGetEnvVars(const char* section, char* out, int size, const char* prefix, const char* file) {
  if (size <= 0) return 0;
  std::memset(out, 0, static_cast<std::size_t>(size));
  FILE* f = open_at_section(section, file);
  if (!f) return 0;
  const std::size_t plen = prefix ? std::strlen(prefix) : 0;
  // Offset of the next text in out. With size 10, A=1 and BC=2 take 4 and 5 bytes, and the zeroed
  // byte 9 ends the list. The first line that does not fit stops the copying, even if a later one
  // would.
  std::size_t used = 0;
  std::string line;
  while (next_section_line(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (prefix && strncasecmp(line.c_str(), prefix, plen) == 0) continue;
    // Room for the text, its NUL and the empty text that ends the list.
    if (used + line.size() + 1 >= static_cast<std::size_t>(size)) break;
    std::memcpy(out + used, line.data(), line.size());
    used += line.size() + 1;
  }
  return std::fclose(f);
}

extern "C" void HVEnumerateEnvVars(const char* section, const char* file, void* user, HVEnvVarFunc f) {
  FILE* in = open_at_section(section, file);
  if (!in) return;
  std::string line;
  // Refilled for each line, and the key is a local of the loop, so f must copy whatever it wants
  // to keep after it returns.
  char value[kIniKeyLineMax + 1];
  while (next_section_line(in, line)) {
    trim_right(line);
    std::size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
    if (start == line.size() || line[start] == '#' || line[start] == ';') continue;
    const std::size_t eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(start, eq - start);
    std::size_t v = eq + 1;
    while (v < line.size() && std::isspace(static_cast<unsigned char>(line[v]))) ++v;
    expand_env_references(line.c_str() + v, value, sizeof value);
    if (f(key.c_str(), value, user) != 0) break;
  }
  std::fclose(in);
}

extern "C" void GetDefaultIniFile(char* out) { copy_bounded(out, 256, ini_file_name(nullptr)); }

extern "C" int HVIniFileCheck(char* out) {
  GetDefaultIniFile(out);
  struct stat st {};
  // Any failing stat counts as missing. The name tested is the one in out, already cut to its 256
  // bytes.
  if (stat(out, &st) != 0) return 2;
  if (!S_ISREG(st.st_mode)) return 1;
  FILE* f = std::fopen(out, "re");
  if (!f) return 3;
  std::fclose(f);
  return 0;
}

// *size is the room in out on entry and a flag on return: for the value yes, 1025 stays 1025 and
// does not become 3, while an empty result makes it 0.
extern "C" int HCAgetenvEx(const char* section, const char* key, char* out, int* size) {
  if (*size <= 0) {
    *size = 0;
    return 0;
  }
  HVGetPrivateProfileString(section, key, "", out, *size, nullptr);
  if (out[0] == 0) *size = 0;
  return 0;
}

extern "C" int HCAgetenv(const char* key, char* out, int* size) {
  return HCAgetenvEx(kServerSettings, key, out, size);
}

extern "C" int HCAgetenvUserEx(const char* section, const char* key, char* out, int* size) {
  return HCAgetenvEx(section, key, out, size);
}

namespace {
// The text buffer is left untouched, so callers must go by the size alone.
int every_key_absent(int* size) {
  *size = 0;
  return 0;
}
}  // namespace

extern "C" int HCAgetenvSkel(const char*, char*, int* size) { return every_key_absent(size); }
extern "C" int HCAgetenvSkelLang(const char*, char*, int* size) { return every_key_absent(size); }
extern "C" int HCAgetenvSkelKeys(const char*, char*, int* size) { return every_key_absent(size); }
extern "C" int HCAgetenvVerdane(const char*, char*, int* size) { return every_key_absent(size); }

std::string server_setting(const char* key) {
  char buf[kIniKeyLineMax + 1];
  int size = sizeof buf;
  HCAgetenv(key, buf, &size);
  return size ? std::string(buf) : std::string();
}
