// The settings table of "Server Settings": every key the framework knows,
// with its type, default and whether a running server picks up a change of
// it, and the loader that builds a table of current values from the ini
// file, validates them and refreshes the re-readable ones.
//
// Types: 'n' number, 'y' switch (Y or N), 'p' path list, 'f' file name,
// 'd' directory, '*' free text. Only 'n' and 'y' are checked; a value that
// fails is logged (message 1115) and kept all the same.
#pragma once

#include "support/hvhash.h"

struct ServerSetting {
  const char* key;
  char type;
  const char* def;
  bool reread;
};

extern "C" {
// A new table of the current values, keyed by the lower-cased key.
hvhash* LoadServerSettings(void);
// Re-reads the re-readable settings; non-zero when a value changed.
int UpdateServerSettings(hvhash* table);
// The value for key (lower-cased first), or "" for an unknown key.
const char* GetServerSetting(hvhash* table, const char* key);
// 1 when every key line of "Server Settings" names a known setting; each
// other line is logged as message 1184.
int SettingsValid(hvhash* table);
// 1 when the text before the line's first "=" is a known key.
int SettingValid(hvhash* table, const char* line);
}

// The table, in its order, ending with a row whose key is null.
const ServerSetting* server_settings_table();
