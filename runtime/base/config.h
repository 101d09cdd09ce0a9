// The settings table behind uGETenv: the configuration file read at start-up,
// entries set later (PENV, the debugger), "$NAME" expansion, validation and
// its warnings. The accessor itself is declared in include/qrt/config_access.h.
#pragma once

#include "qrt/config_access.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes of the settings table; longest entry (NUL included).
constexpr std::size_t kEnvTabSize = 7168;
constexpr std::size_t kEnvEntryMax = 256;
// Longest configuration-file line taken; the rest of a longer line is skipped.
constexpr std::size_t kEnvLineMax = 257;
// Seconds the job waits after validation warnings so they can be read.
constexpr unsigned kEnvWarningPause = 3;

// Result codes of uPUTenv / uSTOREenv and of the checks (uENVerr prints them).
enum EnvResult : int {
  kEnvOverflow = -1,
  kEnvNoEquals = -2,
  kEnvInEnvironment = -3,
  kEnvTruncated = -4,
  kEnvNoEquals2 = -5,
  kEnvBadPath = -6,
  kEnvBadPrecision = -7,
  kEnvBadSlevel = -8,
  kEnvBadChar = -9,
  kEnvBadExtension = -10,
  kEnvBadFcb = -11,
  kEnvBadKeydev = -12,
  kEnvBadLinktype = -13,
  kEnvNoLink = -14,
  kEnvBadAscPrecision = -15,
};

// Reads the configuration file (BBENV from the process environment, else
// "BBENV" in the current directory) into the empty table, then validates
// unless the process is the monitor.
void uENVinit();
// Offset of name's entry in the table, or -1.
int uENVpos(const char* name);
// The value of name's entry in the table, writable in place (a change that
// keeps its length), or nullptr when the table has none.
char* config_table_value(const char* name);
// Appends an entry from name_part (up to and including "=") and value, with
// "$NAME" expanded from the process environment. 0, -1 or -4.
int uSTOREenv(const char* name_part, const char* value);
// For the name "TZ": puts it into the process environment, re-reads the time
// zone and returns 1; otherwise 0.
int isTZ(const char* name, const char* value);
// Validation of the settings that start-up depends on; warns and pauses.
void uCHECKenv();
// Warns (-6) for every colon-separated component of value that does not exist;
// returns the number of missing components.
int uCHECKpaths(const char* name, const char* value);
// 0 when value is made of the words (word3 may be null), each at most once,
// separated by sep; 1 otherwise.
int uCHKinstrings(const char* value, const char* word1, const char* word2, const char* word3,
                  char sep);
// Prints one warning line for code (table of the warnings).
void uENVerr(int code, const char* text, const char* path);
// Next "NAME=VALUE\n" line: the table's entries, then the process
// environment's BB names. buffer holds at least kEnvEntryMax + 1 bytes; it is
// left empty when nothing is left. restart 1 begins again.
char* uGETnextenv(char* buffer, int restart);
// Marks the process as the monitor program (no validation).
void uENVmonitor();

// Where warning lines go (the console writer by default) and how the pause
// is taken (sleep by default). Tests replace both.
using EnvWarningSink = void (*)(const char* line);
using EnvPauseHook = void (*)(unsigned seconds);
void config_set_warning_sink(EnvWarningSink sink);
void config_set_pause_hook(EnvPauseHook hook);

// After every stored entry the initialisers that depend on settings run
// again (base_hooks' setting_stored); a BBKEY entry is first handed to
// base_hooks' program_key_setting.

// Empties the table and forgets the enumeration cursor (tests and uENVinit).
void config_clear();

// Whether the value of setting name begins with letter (an upper-case
// letter, matched in either case); false when the setting has no value.
bool setting_is(const char* name, char letter);
// setting_is(name, 'Y').
bool setting_yes(const char* name);

// Settings read for every line of a batch of entered lines (ENTER of a
// file): while a SettingsBatch lives, batch_setting answers from its last
// reading of the name until an entry is stored or the table is emptied.
// Outside a batch every call reads the setting afresh. The process
// environment is taken to stay as it is during a batch (the run-time itself
// changes only TZ, which is no setting of a batch).
struct SettingsBatch {
  SettingsBatch();
  ~SettingsBatch();
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;
};
struct BatchSetting {
  const char* name;
  uint32_t reading = 0;  // the table's change count when value was read; 0 none
  const char* value = nullptr;
};
// uGETenv(s.name), kept while a batch runs.
const char* batch_setting(BatchSetting& s);
// While a batch runs, a number that stays the same as long as every batch
// setting's reading holds; 0 outside a batch.
uint32_t batch_reading();
// setting_is and setting_yes on a batch setting.
bool batch_setting_is(BatchSetting& s, char letter);
inline bool batch_setting_yes(BatchSetting& s) { return batch_setting_is(s, 'Y'); }
