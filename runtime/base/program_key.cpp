// The program key and source access.
#include "base/program_key.h"

#include <cstring>

#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "qrt/config_access.h"

namespace {
// One byte more than the 20 copied, so clearing it before strncpy guarantees the ending NUL.
char g_bbkey[21];  // program key of the current program, empty for none
}  // namespace

int uDBenv() {
  static BatchSetting debug{"BBDEBUG"};
  return batch_setting_yes(debug) ? 1 : 0;
}

// Compares at most 20 characters, the length stored, so a longer BBKEY still matches a key that
// was cut.
int uKEYcheck() {
  if (g_bbkey[0] == '\0') return 2;
  const char* k = uGETenv("BBKEY");
  return k && std::strncmp(k, g_bbkey, 20) == 0 ? 1 : 0;
}

void uCHANGEkey(const char* text) {
  if (uKEYcheck() == 0) return;
  std::memset(g_bbkey, 0, sizeof g_bbkey);
  std::strncpy(g_bbkey, text, 20);
}

const char* current_program_key() { return g_bbkey; }

// Unlike uCHANGEkey, replaces the key without asking uKEYcheck.
void set_program_key(const char* text) {
  std::memset(g_bbkey, 0, sizeof g_bbkey);
  std::strncpy(g_bbkey, text, 20);
}

// A matching key still needs BBDEBUG; without a key uDBon is enough instead. A result of 0 refuses
// in both cases.
bool uDBallowed() {
  int key = uKEYcheck();
  return (uDBenv() && key == 1) || (key == 2 && (uDBenv() || uDBon));
}

int uDBfail() {
  if (uDBallowed()) return 0;
  uCONbuf(7);
  uCONstr("what?");
  uCONbuf('\n');
  uCONflush();
  uBEGIN(kLoopPrompt);
}
