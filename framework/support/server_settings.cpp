/*
 * Keeps the table of known settings and turns it into a hash table of current values.
 * LoadServerSettings fills that table from the configuration, or from the defaults, and then has
 * the section's lines checked for unknown keys. UpdateServerSettings later works on the same
 * table, replacing the re-readable values that differ. Values are stored as heap copies under
 * lower-cased keys, and GetServerSetting lower-cases its key to match. Validation only logs, so
 * readers of a value must cope with malformed text.
 */
#include "support/server_settings.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/ini_reader.h"
#include "support/log_writer.h"

namespace {

constexpr int kValueMax = 256;  // the buffer a setting is read into
constexpr int kSectionBytes = 4096;  // lines of the section that are checked

// The loops stop at the null key, so that row must stay last. A row whose last column is false
// keeps its loaded value until a new table is loaded.
const ServerSetting kSettings[] = {
    {"AsyncIdleTimeout", 'n', "10", false},
    {"AsyncNoReturn", 'y', "N", false},
    {"BIN", 'p', "", true},
    {"BillingDays", 'n', "", false},
    {"BillingDelimiter", '*', "", false},
    {"BillingFile", 'f', "", false},
    {"ClearServiceLogDir", 'y', "n", false},
    {"CompCleanup", 'y', "Y", true},
    {"CompCleanupPeriod", 'n', "60", true},
    {"CompIgnSigInt", 'y', "n", false},
    {"DebugLogFile", 'f', "", false},
    {"ExecutionTimeOut", 'n', "0", false},
    {"FetchTimeOut", 'n', "0", false},
    {"IdleTimeout", 'n', "0", true},
    {"InternalSvcIP", '*', "127.0.0.1", false},
    {"KeepAliveTimeOut", 'n', "60", true},
    {"LanguageIniFile", '*', "", false},
    {"LanguageServerTimeOut", 'n', "", false},
    {"LogLevel", 'n', "0", true},
    {"LogLocks", 'y', "n", true},
    {"LogNetwork", 'd', "", true},
    {"MaxClientsPerThread", 'n', "20", false},
    {"MaxDupServices", 'n', "3", false},
    {"MaxLogSize", 'n', "0", false},
    {"MaxLogBackups", 'n', "5", false},
    {"MessageFile", 'f', "", false},
    {"NetCompression", '*', "C", false},
    {"ODBCDLL", 'f', "", false},
    {"Port", 'n', "7563", false},
    {"Proj", '*', "qcf", false},
    {"RemoteHost", '*', "", true},
    {"RemotePort", 'n', "", true},
    {"SAMFiles", '*', "", false},
    {"SDLFiles", '*', "", false},
    {"ServerBackLog", 'n', "5", false},
    {"ServerDir", 'd', "", true},
    {"ServerLog", '*', "appserver.log", false},
    {"ServiceLogDir", 'd', "", true},
    {"ServiceWait", 'n', "0", false},
    {"SharedMemSize", 'd', "", false},
    {"SysSDLFilesDir", '*', "SysSDLFiles", false},
    {"TmpDir", '*', "/tmp", false},
    {"TrapChild", 'y', "y", true},
    {"TrapCore", 'y', "y", true},
    {"UpdateActiveSvc", '*', "Fail", true},
    {"UpdateDir", 'd', "", false},
    {"UserSDLFilesDir", '*', "UserSDLFiles", false},
    {"WORKDIR", 'd', "", true},
    {nullptr, 0, nullptr, false},
};

std::string lower(const char* s) {
  std::string out = s;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The reason a value fails its type, or null.
const char* invalid_because(char type, const char* value) {
  if (type == 'n') {
    // A sign or a blank fails as well: "-5" and "10 " are rejected, while an empty value passes
    // because no character is looked at.
    for (const char* p = value; *p; ++p)
      if (!std::isdigit(static_cast<unsigned char>(*p))) return "not all digits";
  } else if (type == 'y') {
    // Only the first character counts, so "Yes" passes and "true" fails. The test for 0 is needed
    // because strchr also finds the terminating null of "YyNn".
    if (!std::strchr("YyNn", value[0]) || value[0] == 0) return "should be Y or N";
  }
  return nullptr;
}

void validate(const ServerSetting& s, const char* value) {
  if (const char* why = invalid_because(s.type, value)) {
    const std::string text = std::string("Parameter ") + s.key + " (" + value + ") failed validation : " + why;
    LogInfo(0, 1115, text.c_str(), 0);
  }
}

// The current value of a row: the ini file's, validated, or the default.
std::string current_value(const ServerSetting& s) {
  char buf[kValueMax];
  // Goes in as the buffer's capacity and comes back as the value's length; 0 selects the default.
  int size = sizeof buf;
  HCAgetenv(s.key, buf, &size);
  if (size == 0) return s.def;
  return buf;
}

bool known_key(const std::string& key) {
  for (const ServerSetting* s = kSettings; s->key; ++s)
    if (strcasecmp(s->key, key.c_str()) == 0) return true;
  return false;
}

}  // namespace

const ServerSetting* server_settings_table() { return kSettings; }

extern "C" hvhash* LoadServerSettings(void) {
  UpdateLogLevel();
  hvhash* table = hvhash_New();
  for (const ServerSetting* s = kSettings; s->key; ++s) {
    char buf[kValueMax];
    int size = sizeof buf;
    HCAgetenv(s->key, buf, &size);
    if (size) validate(*s, buf);
    // Defaults are duplicated too, because UpdateServerSettings frees the value it replaces and a
    // literal must not reach free.
    hvhash_Insert(table, lower(s->key).c_str(), strdup(size ? buf : s->def));
  }
  // The result is not used: unknown keys are logged, but the table is returned all the same.
  SettingsValid(table);
  return table;
}

extern "C" int UpdateServerSettings(hvhash* table) {
  int changed = 0;
  for (const ServerSetting* s = kSettings; s->key; ++s) {
    if (!s->reread) continue;
    const std::string key = lower(s->key);
    const std::string now = current_value(*s);
    const char* old = static_cast<const char*>(hvhash_Get(table, key.c_str()));
    // The texts are compared, not their meaning: "60" changed to "060" counts as a change. A key
    // missing from the table counts as changed too.
    if (old && now == old) continue;
    // Built before the insert, since old points to the value that is freed there. A period going
    // from 60 to 30 logs "CompCleanupPeriod from [60] to [30]".
    const std::string text = std::string(s->key) + " from [" + (old ? old : "") + "] to [" + now + "]";
    LogInfo(0, 1173, text.c_str(), 0);
    std::free(hvhash_Insert(table, key.c_str(), strdup(now.c_str())));
    validate(*s, now.c_str());
    changed = 1;
  }
  return changed;
}

// The text still belongs to the table: a pointer kept across UpdateServerSettings dangles once
// that setting has changed.
extern "C" const char* GetServerSetting(hvhash* table, const char* key) {
  const char* v = static_cast<const char*>(hvhash_Get(table, lower(key).c_str()));
  return v ? v : "";
}

extern "C" int SettingValid(hvhash*, const char* line) {
  const char* eq = std::strchr(line, '=');
  // Without "=" the whole line is the key. "port=7000" gives "port", which is known because case
  // is ignored.
  const std::string key = eq ? std::string(line, static_cast<std::size_t>(eq - line)) : std::string(line);
  return known_key(key) ? 1 : 0;
}

extern "C" int SettingsValid(hvhash* table) {
  char lines[kSectionBytes];
  HVGetEnvVars(kServerSettings, lines, sizeof lines, nullptr, nullptr);
  int all = 1;
  // The section is walked as null-terminated lines, one after another, up to an empty one; the + 1
  // steps over each terminator.
  for (const char* p = lines; *p; p += std::strlen(p) + 1) {
    const char* q = p;
    while (std::isspace(static_cast<unsigned char>(*q))) ++q;
    if (*q == 0) continue;
    if (!SettingValid(table, p)) {
      LogInfo(kLogAlways, 1184, p, 0);
      // The loop goes on, so one call reports every unknown key it meets.
      all = 0;
    }
  }
  return all;
}
