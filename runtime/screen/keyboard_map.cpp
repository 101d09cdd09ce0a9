// Keyboard map and the mapped key readers.
#include "screen/keyboard_map.h"
#include "screen/keystroke_file.h"

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_timeout.h"
#include "base/messages.h"
#include "base/terminal.h"
#include "screen/help_windows.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "screen/sm_setters.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace {

struct Entry {
  std::string key, mapped;
};

// Newest first, so that of two equal keys the later definition wins.
std::vector<Entry> g_entries;
int g_store_used = 0;  // count bytes and sequences of every entry

// The bytes read for the key being matched, and what is delivered from it:
// the mapped sequence after a full match, else the raw bytes.
std::string g_read;
std::string g_deliver;
std::size_t g_next = 0;
bool g_mapped = false;
// The key whose mapped sequence is being delivered.
std::string g_key;

enum class Match { kNone, kFull, kPartial };

// A key longer than the bytes read that begins with them makes the match
// partial, in whatever order the keys were defined; otherwise the first
// entry equal to them is the full match.
Match match(const std::string& read, const Entry** full) {
  *full = nullptr;
  for (const Entry& e : g_entries) {
    if (e.key.size() > read.size() && e.key.compare(0, read.size(), read) == 0)
      return Match::kPartial;
    if (!*full && e.key == read) *full = &e;
  }
  return *full ? Match::kFull : Match::kNone;
}

bool pending() { return g_next < g_deliver.size(); }

// With trace bit 64 every mapped byte delivered is shown on a new line: the
// reader's message, the key's byte at that place (its last byte past its
// end) and the mapped byte.
constexpr int kTraceKeys = 64;

void trace_mapped(std::size_t i, bool timed) {
  if (!(screen_trace_flags() & kTraceKeys) || g_key.empty()) return;
  char text[kErrTextMax + 1] = "";
  uBER(timed ? kErrMappedKeyTimedTrace : kErrMappedKeyTrace, text, sizeof text);
  const unsigned char raw = static_cast<unsigned char>(g_key[std::min(i, g_key.size() - 1)]);
  char line[kErrTextMax + 32];
  std::snprintf(line, sizeof line, "\n%s %02x to %02x", text, raw, static_cast<unsigned char>(g_deliver[i]));
  uCONstr(line);
  uCONflush();
}

int take(bool timed) {
  if (g_mapped) trace_mapped(g_next, timed);
  return static_cast<unsigned char>(g_deliver[g_next++]);
}

void deliver(const std::string& bytes, bool mapped) {
  g_key = mapped ? g_read : std::string();
  g_deliver = bytes;
  g_next = 0;
  g_mapped = mapped;
  g_read.clear();
}

// One byte from the terminal: 1 with the byte, 0 when the read gave none.
int read_byte(bool timed, int* c) {
  if (timed) return uKBget1c(c);
  *c = uKBgetc();
  return *c == 255 && keyboard_no_byte() ? 0 : 1;
}

// The next key: 1 with it in *c, 0 when a read gave no byte and nothing was
// pending (*c then 255).
int next_key(bool timed, int* c) {
  for (;;) {
    if (pending()) {
      *c = take(timed);
      return 1;
    }
    int b = 255;
    if (!read_byte(timed, &b)) {
      *c = 255;
      if (g_read.empty()) return 0;
      // The rest of a key did not come: what was read goes on raw.
      deliver(g_read, false);
      continue;
    }
    if (uRaw_kbd) {
      *c = b;
      return 1;
    }
    g_read += static_cast<char>(b);
    const Entry* full = nullptr;
    switch (match(g_read, &full)) {
      case Match::kPartial: continue;
      case Match::kFull: deliver(full->mapped, true); break;
      case Match::kNone: deliver(g_read, false); break;
    }
  }
}

// Acts on a special key: true when it was taken and the next key is wanted.
bool take_special(int c) {
  if (EXTERN_ACTS > 0 && c >= EXTERN_ACTS && c < EXTERN_ACTS + kExternalActions) {
    uInvokeExtern(c - EXTERN_ACTS);
    return true;
  }
  if (c == kHelpKey) {
    // Help for the program's words; the time-out stops meanwhile.
    int left = uTOcancel();
    uHelp(0);
    uCONflush();
    if (left > 0) uTIME_OUT(left);
    return true;
  }
  if (c >= kFirstHotKey && c != 255 && !Ignore_HotKey) {
    ScreenHooks& h = screen_hooks();
    return h.hot_key && h.hot_key(c) != 0;
  }
  return false;
}

// The distinct first bytes of the keys of two or more bytes, in key order.
std::string lead_bytes(const std::vector<std::string>& keys) {
  std::string lead;
  for (const std::string& k : keys)
    if (k.size() >= 2 && lead.find(k[0]) == std::string::npos) lead += k[0];
  return lead;
}

}  // namespace

void uInvokeExtern(int n) {
  (void)n;  // no external program is known to the job yet
  int attribute = SM_GetCurrentAttribute();
  SM_ChangeAttribute(0);
  uCONflush();
  uKBrestore();
  if (base_hooks().flush_print_buffer) base_hooks().flush_print_buffer();
  uTIME_SAVE_RESTORE(1);
  if (screen_hooks().extern_act) screen_hooks().extern_act();
  uKBreset();
  uCONflush();
  uTIME_SAVE_RESTORE(0);
  SM_ChangeAttribute(attribute);
}

void uKBD_INIT() {
  g_entries.clear();
  g_store_used = 0;
  uKBflush();
}

void uKB_INIT(const char* key, int key_len, const char* mapped, int mapped_len) {
  int need = key_len + 1 + mapped_len + 1;
  if (static_cast<int>(g_entries.size()) >= kMaxKeyEntries || g_store_used + need >= kKeyStoreSize)
    uFATAL(kErrTdfStoreFull);
  g_store_used += need;
  g_entries.insert(g_entries.begin(), Entry{std::string(key, static_cast<std::size_t>(key_len)),
                                            std::string(mapped, static_cast<std::size_t>(mapped_len))});
}

void uINITmap_chars() {
  std::vector<std::string> keys;
  for (auto e = g_entries.rbegin(); e != g_entries.rend(); ++e) keys.push_back(e->key);
  std::string lead = lead_bytes(keys);
  const bool too_many = static_cast<int>(lead.size()) > kMaxLeadBytes;
  if (too_many) lead.resize(kMaxLeadBytes);
  set_lead_bytes(reinterpret_cast<const unsigned char*>(lead.data()), static_cast<int>(lead.size()));
  if (too_many) uRTERR(kErrTooManyLeadBytes);
}

int kb_map_entries() { return static_cast<int>(g_entries.size()); }

// While a keystroke file plays, keys come from it; while one records, every
// key delivered is appended to it.
int uKBchar() {
  if (int k = uGetc_kbd_file(); k >= 0) return k;
  int c = 255;
  next_key(false, &c);
  uPutc_kbd_file(c);
  return c;
}

int uKB1char(int* c) {
  if (int k = uGetc_kbd_file(); k >= 0) {
    *c = k;
    return 1;
  }
  const int got = next_key(true, c);
  if (got) uPutc_kbd_file(*c);
  return got;
}

int uKBch() {
  for (;;) {
    int c = uKBchar();
    if (!uRaw_kbd && take_special(c)) continue;
    return c;
  }
}

int uKB1ch(int* c) {
  for (;;) {
    int got = uKB1char(c);
    if (got && !uRaw_kbd && take_special(*c)) continue;
    return got;
  }
}

void uKBflush() {
  g_read.clear();
  g_deliver.clear();
  g_key.clear();
  g_next = 0;
}

void uCLRpmatch() {
  g_read.clear();
  if (!g_mapped) uKBflush();
}

int IsWaitingForEsc() { return !g_read.empty() || pending() ? 1 : 0; }

void uKBset_rawkbd(int flag) { uRaw_kbd = flag ? 1 : 0; }

std::string GetRawKeySeq(int code) {
  for (const Entry& e : g_entries)
    if (e.mapped.size() == 1 && static_cast<unsigned char>(e.mapped[0]) == code) return e.key;
  return "";
}
