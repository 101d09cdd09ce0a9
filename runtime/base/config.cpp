// Settings table: entries read from the configuration file, behind the
// process environment, which always wins.
#include "base/config.h"

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

// NAME=VALUE\0 entries one after another; end_envtab is the fill. Every
// byte past the fill is 0.
char envtab[kEnvTabSize];
std::size_t end_envtab = 0;
bool is_monitor = false;
int warnings_printed = 0;
bool reading_file = false;  // uENVinit runs: its line warnings count for the pause

// Counts the changes of the table (never reset, so that a reading kept
// from an earlier batch never matches) and the batches that are open.
uint32_t table_changes = 1;
int open_batches = 0;
// Counts the changes of the table's entries alone (a batch opened leaves
// them as they were).
uint32_t entry_changes = 1;

void entries_changed() {
  ++table_changes;
  ++entry_changes;
}

// Enumeration cursor of uGETnextenv.
std::size_t next_pos = 0;
std::size_t next_environ = 0;

void default_sink(const char* line) {
  uCONstr(line);
  uCONflush();
}
void default_pause(unsigned seconds) { sleep(seconds); }

EnvWarningSink warning_sink = default_sink;
EnvPauseHook pause_hook = default_pause;

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Offset of the entry named name (name_len bytes), or -1, by a walk of the
// whole table.
int walk_for_entry(const char* name, std::size_t name_len) {
  std::size_t p = 0;
  while (p < end_envtab) {
    const char* e = envtab + p;
    std::size_t len = std::strlen(e);
    if (len > name_len && std::memcmp(e, name, name_len) == 0 && e[name_len] == '=')
      return static_cast<int>(p);
    p += len + 1;
  }
  return -1;
}

constexpr uint32_t kHashSeed = 2166136261u;
constexpr uint32_t kHashStep = 16777619u;

// FNV-1a of the n bytes of a name.
uint32_t name_hash(const char* name, std::size_t n) {
  uint32_t h = kHashSeed;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * kHashStep;
  return h;
}

// Slots for a table of names: a power of two, at least 16 and twice the
// names.
std::size_t slot_count(std::size_t names) {
  std::size_t size = 16;
  while (size < 2 * names) size *= 2;
  return size;
}

// A name looked up: its length, its name_hash, and whether it holds no "="
// (a name that does is matched by the slower walks, as getenv matches it).
struct NameKey {
  const char* name;
  std::size_t length = 0;
  uint32_t hash = kHashSeed;
  bool plain = true;
  explicit NameKey(const char* n) : name(n) {
    for (; n[length] != '\0'; ++length) {
      plain = plain && n[length] != '=';
      hash = (hash ^ static_cast<unsigned char>(n[length])) * kHashStep;
    }
  }
};

// The table's entries by the hash of their names, in a set of slots (a
// power of two, at least twice as many as the names) holding each name's
// first entry: an appended entry is added, any other change of the table
// has them made again, so that a look-up compares the name of at most a few
// entries.
struct EntryName {
  uint32_t at;
  uint32_t length;  // 0: an empty slot
  uint32_t hash;
};
std::vector<EntryName> entry_slots;
uint32_t entry_names_made_at = 0;

std::size_t entry_names_held = 0;

// Puts the entry at offset p (len bytes) into the slots unless its name is
// there already; an entry without a name is found by the walk only.
void index_entry(std::size_t p, std::size_t len) {
  const char* e = envtab + p;
  const void* eq = std::memchr(e, '=', len);
  const std::size_t length = eq ? static_cast<std::size_t>(static_cast<const char*>(eq) - e) : 0;
  if (length == 0) return;
  const uint32_t hash = name_hash(e, length);
  const uint32_t mask = static_cast<uint32_t>(entry_slots.size() - 1);
  uint32_t i = hash & mask;
  while (entry_slots[i].length != 0 &&
         !(entry_slots[i].length == length && std::memcmp(envtab + entry_slots[i].at, e, length) == 0))
    i = (i + 1) & mask;
  if (entry_slots[i].length != 0) return;
  entry_slots[i] = EntryName{static_cast<uint32_t>(p), static_cast<uint32_t>(length), hash};
  ++entry_names_held;
}

void make_entry_names() {
  std::size_t names = 0;
  for (std::size_t p = 0; p < end_envtab; p += std::strlen(envtab + p) + 1) ++names;
  entry_slots.assign(slot_count(names), EntryName{0, 0, 0});
  entry_names_held = 0;
  for (std::size_t p = 0; p < end_envtab;) {
    const std::size_t len = std::strlen(envtab + p);
    index_entry(p, len);
    p += len + 1;
  }
  entry_names_made_at = entry_changes;
}

// The entry just appended at offset p (len bytes): the slots take it when
// they were current before it and have room, else they are made again at
// the next look-up.
void entry_appended(std::size_t p, std::size_t len) {
  const bool current = entry_names_made_at == entry_changes;
  entries_changed();
  if (!current || 2 * (entry_names_held + 1) > entry_slots.size()) return;
  index_entry(p, len);
  entry_names_made_at = entry_changes;
}

// Offset of the entry named by key, or -1. A name holding "=" is matched
// by the walk, as any entry's leading bytes.
int find_entry(const NameKey& key) {
  if (key.length == 0 || !key.plain) return walk_for_entry(key.name, key.length);
  if (entry_names_made_at != entry_changes) make_entry_names();
  const uint32_t mask = static_cast<uint32_t>(entry_slots.size() - 1);
  for (uint32_t i = key.hash & mask;; i = (i + 1) & mask) {
    const EntryName& e = entry_slots[i];
    if (e.length == 0) return -1;
    if (e.hash == key.hash && e.length == key.length && std::memcmp(envtab + e.at, key.name, key.length) == 0)
      return static_cast<int>(e.at);
  }
}
int find_entry(const char* name) { return find_entry(NameKey(name)); }

void remove_entry(std::size_t at) {
  entries_changed();
  std::size_t len = std::strlen(envtab + at) + 1;
  std::memmove(envtab + at, envtab + at + len, end_envtab - at - len);
  end_envtab -= len;
  std::memset(envtab + end_envtab, 0, len);
}

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// A decimal number from lo to hi, nothing else.
bool number_in(const char* s, long lo, long hi) {
  if (!all_digits(s) || std::strlen(s) > 9) return false;
  long v = std::strtol(s, nullptr, 10);
  return v >= lo && v <= hi;
}

bool valid_fcb(const char* s) {
  const char* colon = std::strchr(s, ':');
  if (!colon || colon == s || !colon[1]) return false;
  for (const char* p = s; p < colon; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return all_digits(colon + 1);
}

bool valid_keydev(const char* s) {
  if ((std::strncmp(s, "COM", 3) == 0 || std::strncmp(s, "com", 3) == 0) &&
      (s[3] == '1' || s[3] == '2') && s[4] == '\0')
    return true;
  return std::strcmp(s, "LPT") == 0 || std::strcmp(s, "lpt") == 0;
}

bool path_exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

constexpr const char* kPathVariables[] = {
    "BBSHLIBFILE", "BBTMP",  "BBSHARE", "BBTERM",  "BBPATH", "BBSOURCE",
    "BBPROGS",     "BBSEARCH", "BBLIB", "BBTTYS",  "BBERM",  "BBQRBERM",
    "BBQRTERM",    "BBLINK", "BBHELP",  "BBPOPEN", "BBPCLOSE", "BBSHELL"};

// The process environment's variables by name: a table made from environ
// and made again whenever environ is no longer the array it was made from,
// or one of its entries another string (setenv, putenv and unsetenv replace,
// add or remove pointers), so that a look-up gives what getenv gives without
// comparing every variable's name.
class EnvironmentIndex {
 public:
  const char* find(const NameKey& key) {
    const char* name = key.name;
    const std::size_t length = key.length;
    if (length == 0) return nullptr;
    if (!key.plain) return std::getenv(name);
    if (!current()) make();
    for (uint32_t at = key.hash & mask_;; at = (at + 1) & mask_) {
      const uint32_t slot = slots_[at];
      if (slot == 0) return nullptr;
      const char* e = seen_[slot - 1];
      if (std::memcmp(e, name, length) == 0 && e[length] == '=') return e + length + 1;
    }
  }

 private:
  // The table was made from environ as it is now. Until environ moves, its
  // array holds at least as many pointers as the copy.
  bool current() const {
    if (!made_ || environ != made_from_) return false;
    return !environ || std::memcmp(environ, seen_.data(), seen_.size() * sizeof(char*)) == 0;
  }

  void make() {
    made_ = true;
    made_from_ = environ;
    std::size_t count = 0;
    while (environ && environ[count]) ++count;
    seen_.assign(environ, environ + count);
    slots_.assign(slot_count(seen_.size()), 0);
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      const char* e = seen_[i];
      const std::size_t length = std::strcspn(e, "=");
      // A string without "=" is no variable; of two with one name the first
      // is the one getenv finds.
      if (e[length] != '=' || length == 0) continue;
      const uint32_t hash = name_hash(e, length);
      uint32_t at = hash & mask_;
      for (; slots_[at] != 0; at = (at + 1) & mask_) {
        const char* other = seen_[slots_[at] - 1];
        if (std::memcmp(other, e, length + 1) == 0) break;
      }
      if (slots_[at] == 0) slots_[at] = static_cast<uint32_t>(i + 1);
    }
    // The terminating null pointer is compared too: a variable added in
    // place shows there.
    seen_.push_back(nullptr);
  }

  bool made_ = false;
  char** made_from_ = nullptr;
  std::vector<char*> seen_;
  std::vector<uint32_t> slots_;
  uint32_t mask_ = 0;
};

EnvironmentIndex environment_index;

// The process environment's value of name, as getenv gives it.
const char* process_setting(const char* name) {
  return environment_index.find(NameKey(name));
}

// Settings checked by value: name, code of its warning, the test.
void check_value(const char* name, int code, bool (*ok)(const char*)) {
  const char* v = uGETenv(name);
  if (v && !ok(v)) uENVerr(code, "invalid", v);
}

}  // namespace

void config_set_warning_sink(EnvWarningSink sink) { warning_sink = sink ? sink : default_sink; }
void config_set_pause_hook(EnvPauseHook hook) { pause_hook = hook ? hook : default_pause; }

void config_clear() {
  entries_changed();
  // Past the fill the table is 0 already: its untouched pages stay so.
  std::memset(envtab, 0, end_envtab);
  end_envtab = 0;
  next_pos = 0;
  next_environ = 0;
}

void uENVmonitor() { is_monitor = true; }

extern "C" const char* uGETenv(const char* name) {
  if (!name) return nullptr;
  // The environment first, then the table; one reading of the name serves
  // both.
  const NameKey key(name);
  if (const char* v = environment_index.find(key)) return v;
  int at = find_entry(key);
  if (at < 0) return nullptr;
  const char* value = envtab + at + key.length + 1;
  return *value ? value : nullptr;
}

int uENVpos(const char* name) { return find_entry(name); }

char* config_table_value(const char* name) {
  const NameKey key(name);
  const int at = find_entry(key);
  return at < 0 ? nullptr : envtab + at + key.length + 1;
}

int isTZ(const char* name, const char* value) {
  if (std::strcmp(name, "TZ") != 0) return 0;
  setenv("TZ", value, 1);
  tzset();
  return 1;
}

int uSTOREenv(const char* name_part, const char* value) {
  std::size_t name_len = std::strlen(name_part);
  if (name_len >= kEnvEntryMax) return kEnvOverflow;
  std::string entry(name_part);
  for (const char* p = value; *p; ++p) {
    if (*p != '$') {
      entry += *p;
      continue;
    }
    const char* start = p + 1;
    const char* end = start;
    while (is_name_char(*end)) ++end;
    std::string ref(start, static_cast<std::size_t>(end - start));
    if (!ref.empty()) {
      if (const char* found = process_setting(ref.c_str()))
        entry += found;
      else if (ref == "LPT")
        entry += "$LPT";
    }
    p = end - 1;
  }
  int result = 0;
  if (entry.size() >= kEnvEntryMax) {
    entry.resize(kEnvEntryMax - 1);
    result = kEnvTruncated;
  }
  if (end_envtab + entry.size() + 1 > kEnvTabSize) return kEnvOverflow;
  std::memcpy(envtab + end_envtab, entry.c_str(), entry.size() + 1);
  entry_appended(end_envtab, entry.size());
  end_envtab += entry.size() + 1;
  return result;
}

extern "C" int uPUTenv(const char* text, int at_startup) {
  std::string t(text ? text : "");
  while (!t.empty() && is_blank(t.back())) t.pop_back();
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return kEnvNoEquals;
  std::string name = t.substr(0, eq);
  std::string value = t.substr(eq + 1);
  if (isTZ(name.c_str(), value.c_str())) return 0;
  const NameKey key(name.c_str());
  if (environment_index.find(key)) return kEnvInEnvironment;
  if (name == "BBKEY" && base_hooks().program_key_setting) base_hooks().program_key_setting(value.c_str());
  int at = find_entry(key);
  if (at >= 0) remove_entry(static_cast<std::size_t>(at));
  int result = uSTOREenv(t.substr(0, eq + 1).c_str(), value.c_str());
  // A changed BBERM must be used by the next lookup.
  uBERclose();
  if (base_hooks().setting_stored) base_hooks().setting_stored(name.c_str(), at_startup);
  return result;
}

void uENVerr(int code, const char* text, const char* path) {
  char line[1024];
  const char* w = "WARNING:";
  switch (code) {
    case kEnvOverflow:
      std::snprintf(line, sizeof line, "%s \a\aBBENV overflows from %s onwards.\n", w, text);
      break;
    case kEnvNoEquals:
    case kEnvNoEquals2:
      std::snprintf(line, sizeof line, "%s BBENV contains an illegal environment variable at %s\n",
                    w, text);
      break;
    case kEnvInEnvironment:
      return;
    case kEnvTruncated:
      std::snprintf(line, sizeof line, "%s BBENV %s truncated\n", w, text);
      break;
    case kEnvBadPath:
      std::snprintf(line, sizeof line, "%s %s contains invalid directory/file %s\n", w, text, path);
      break;
    default: {
      const char* name = nullptr;
      switch (code) {
        case kEnvBadPrecision: name = "BBPRECISION"; break;
        case kEnvBadSlevel: name = "BBSLEVEL"; break;
        case kEnvBadChar: name = "BBCHAR"; break;
        case kEnvBadExtension: name = "BBEXTENSION"; break;
        case kEnvBadFcb: name = "BBFCB"; break;
        case kEnvBadKeydev: name = "BBKEYDEV"; break;
        case kEnvBadLinktype: name = "BBLINKTYPE"; break;
        case kEnvNoLink: name = "BBLINK"; break;
        case kEnvBadAscPrecision: name = "BBASCPRECISION"; break;
        default: return;
      }
      std::snprintf(line, sizeof line, "%s %s %s (%s)\n", w, name, text, path ? path : "");
    }
  }
  ++warnings_printed;
  warning_sink(line);
}

int uCHKinstrings(const char* value, const char* word1, const char* word2, const char* word3,
                  char sep) {
  const char* words[3] = {word1, word2, word3};
  bool used[3] = {false, false, false};
  const char* p = value;
  if (*p == sep) ++p;
  if (!*p) return 1;
  for (;;) {
    int hit = -1;
    for (int i = 0; i < 3 && hit < 0; ++i) {
      if (!words[i] || used[i]) continue;
      std::size_t n = std::strlen(words[i]);
      if (std::strncmp(p, words[i], n) == 0 && (p[n] == sep || p[n] == '\0')) hit = i;
    }
    if (hit < 0) return 1;
    used[hit] = true;
    p += std::strlen(words[hit]);
    if (!*p) return 0;
    ++p;  // the separator
    if (!*p) return 0;
  }
}

int uCHECKpaths(const char* name, const char* value) {
  const char* root = uGETenv("BBROOT");
  int missing = 0;
  std::string v(value);
  std::size_t start = 0;
  while (start <= v.size()) {
    std::size_t colon = v.find(':', start);
    if (colon == std::string::npos) colon = v.size();
    std::string part = v.substr(start, colon - start);
    start = colon + 1;
    if (part.empty() || part == ".") continue;
    std::string path = part;
    if (part[0] == '!')
      path = part.substr(1);
    else if (part[0] != '/' && root && *root)
      path = std::string(root) + "/" + part;
    if (!path_exists(path)) {
      uENVerr(kEnvBadPath, name, part.c_str());
      ++missing;
    }
  }
  return missing;
}

void uCHECKenv() {
  int before = reading_file ? 0 : warnings_printed;
  for (const char* name : kPathVariables)
    if (const char* v = uGETenv(name)) uCHECKpaths(name, v);

  if (const char* v = uGETenv("BBPRECISION")) {
    if (std::strcmp(v, "4") != 0 && std::strcmp(v, "6") != 0 && std::strcmp(v, "8") != 0) {
      std::string shown(v);
      uENVerr(kEnvBadPrecision, "invalid", shown.c_str());
      uPUTenv("BBPRECISION=8", 1);
    }
  }
  check_value("BBASCPRECISION", kEnvBadAscPrecision,
              [](const char* s) { return number_in(s, 1, 8); });
  check_value("BBSLEVEL", kEnvBadSlevel, [](const char* s) { return number_in(s, 1, 7); });
  check_value("BBCHAR", kEnvBadChar,
              [](const char* s) { return uCHKinstrings(s, "FKT", "8BT", nullptr, '/') == 0; });
  check_value("BBEXTENSION", kEnvBadExtension,
              [](const char* s) { return uCHKinstrings(s, "M47", "CLBX", "QRB", ',') == 0; });
  check_value("BBFCB", kEnvBadFcb, valid_fcb);
  check_value("BBKEYDEV", kEnvBadKeydev, valid_keydev);
  if (const char* v = uGETenv("BBLINKTYPE")) {
    bool table = std::strcmp(v, "TABLE") == 0;
    if (!table && std::strcmp(v, "PSEUDO") != 0 && std::strcmp(v, "SYMBOLIC") != 0 &&
        std::strcmp(v, "M47") != 0)
      uENVerr(kEnvBadLinktype, "invalid", v);
    else if (table && !uGETenv("BBLINK"))
      uENVerr(kEnvNoLink, "not set", v);
  }

  // The message text file beside the numbered one, when none is named.
  const char* erm = uGETenv("BBERM");
  if (erm && !uGETenv("BBQRBERM") && !uGETenv("BBQRTERM")) {
    std::string dir(erm);
    std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    if (path_exists(dir + "qrterm")) {
      std::string entry = "BBQRBERM=" + dir + "qrterm";
      uPUTenv(entry.c_str(), 1);
    }
  }

  if (warnings_printed > before) pause_hook(kEnvWarningPause);
}

void uENVinit() {
  config_clear();
  warnings_printed = 0;
  const char* name = std::getenv("BBENV");
  FILE* f = std::fopen(name ? name : "BBENV", "r");
  if (!f) return;
  char chunk[kEnvLineMax + 2];
  int line_no = 0;
  while (std::fgets(chunk, sizeof chunk - 1, f)) {
    ++line_no;
    std::size_t len = std::strlen(chunk);
    bool complete = len > 0 && chunk[len - 1] == '\n';
    if (!complete && len >= kEnvLineMax) {
      // Skip the rest of an over-long line up to its newline.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    std::string t(chunk, len);
    while (!t.empty() && is_blank(t.back())) t.pop_back();
    std::size_t first = 0;
    while (first < t.size() && is_blank(t[first])) ++first;
    t.erase(0, first);
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) continue;
    int r = uPUTenv(t.c_str(), 1);
    if (r != 0) {
      char where[32];
      std::snprintf(where, sizeof where, "line %d", line_no);
      uENVerr(r, where, nullptr);
    }
  }
  std::fclose(f);
  if (!is_monitor) {
    reading_file = true;
    uCHECKenv();
    reading_file = false;
  }
}

char* uGETnextenv(char* buffer, int restart) {
  if (restart) {
    next_pos = 0;
    next_environ = 0;
  }
  buffer[0] = '\0';
  if (next_pos < end_envtab) {
    const char* e = envtab + next_pos;
    std::size_t len = std::strlen(e);
    next_pos += len + 1;
    std::memcpy(buffer, e, len);
    buffer[len] = '\n';
    buffer[len + 1] = '\0';
    return buffer;
  }
  while (environ && environ[next_environ]) {
    const char* e = environ[next_environ++];
    if (std::strncmp(e, "BB", 2) != 0) continue;
    std::size_t len = std::strlen(e);
    if (len > kEnvEntryMax - 1) len = kEnvEntryMax - 1;
    std::memcpy(buffer, e, len);
    buffer[len] = '\n';
    buffer[len + 1] = '\0';
    return buffer;
  }
  return buffer;
}

namespace {
bool value_is(const char* v, char letter) { return v && (v[0] == letter || v[0] == letter - 'A' + 'a'); }
}  // namespace

bool setting_is(const char* name, char letter) { return value_is(uGETenv(name), letter); }

bool setting_yes(const char* name) { return setting_is(name, 'Y'); }

SettingsBatch::SettingsBatch() {
  // A batch reads every setting afresh once.
  if (open_batches++ == 0) ++table_changes;
}
SettingsBatch::~SettingsBatch() { --open_batches; }

const char* batch_setting(BatchSetting& s) {
  if (open_batches > 0 && s.reading == table_changes) return s.value;
  s.value = uGETenv(s.name);
  s.reading = open_batches > 0 ? table_changes : 0;
  return s.value;
}

uint32_t batch_reading() { return open_batches > 0 ? table_changes : 0; }

bool batch_setting_is(BatchSetting& s, char letter) { return value_is(batch_setting(s), letter); }
