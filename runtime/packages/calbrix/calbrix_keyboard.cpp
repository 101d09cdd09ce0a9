// The dialect's special keys, input environment, key tables and unpend
// buffer, with @DESC and EXT_UNPEND.
#include "packages/calbrix/calbrix_keyboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "base/signals.h"
#include "interp/interp_state.h"
#include "packages/calbrix/calbrix_fields.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "screen/keyboard_map.h"

namespace {

// Turns raw keys into editor codes from 1000 up, and holds the settings and leftover bytes this
// needs in one shared object, kb. A key read by uCXkbch goes to special_key, which looks it up
// either in a table kept in a program string or in the list of eleven single keys. The table path
// reads further keys itself; when they match nothing, it gives back the first byte and parks the
// others in kb, where the next reads find them before the keyboard is asked. The line input's
// separate extended table uses the same matcher through uCX_is_extend_char.
constexpr int kMaxWidth = 10;
constexpr int kTraceKeys = 64;
constexpr int kDesc = 52, kExtUnpend = 86;
constexpr int kBuiltInLength = 40;
constexpr int kExtStatusBad = 85;
constexpr int kDefaultMaxEntries = 16;
constexpr int kDefaultHeader = 7;
constexpr int kExtendedFlag = 128;  // marks the line input's function keys
constexpr int kDefaultMinimum = 11;  // header and one entry
constexpr int kBadTableRequest = -78;

constexpr int32_t kSpecialStart[kSpecialKeys] = {13, 10, 27, 11, 127, 5, 8, 12, 4, 18, 0};
// Bytes 4 to 9 equal special keys 4 to 9 above, because desc copies exactly that range across;
// change both together.
constexpr uint8_t kEnvStart[kInputEnvBytes] = {0, 0, 44, 45, 127, 5, 8, 12, 4, 18};
// Ten entries of width 3, then Ctrl-A 'A' CR beyond the count.
constexpr uint8_t kUnpendTable[kBuiltInLength] = {
    10, 3, 0, 0, 0, 0, 0,  13, 0, 0,  10, 0, 0,  27, 0, 0,  11, 0, 0,  127, 0, 0, 27, '[', 0,
    8, 0, 0,  12, 0, 0,  27, 'W', 0,  1, '@', 13,  1, 'A', 13};

// The parked bytes are the unpend_c bytes of unpend_buf from unpend_p on. An ext_unpend_len of 0
// means that no extended table has been loaded.
struct KeyboardState {
  int32_t special_keys[kSpecialKeys];
  uint8_t input_env[kInputEnvBytes];
  int32_t clbx_sys_flags = 0;
  uint8_t unpend_buf[kMaxWidth] = {};
  int unpend_c = 0;
  int unpend_p = 0;
  // A variable number and not a pointer: the string can move, so its address is looked up again at
  // each use.
  int unpend_tbl = -1;
  std::vector<uint8_t> ext_unpend_tab;
  uint16_t ext_unpend_len = 0;
  int uAtInputWait = -1;  // -1: not read yet
  KeyboardState() {
    std::copy(std::begin(kSpecialStart), std::end(kSpecialStart), special_keys);
    std::copy(std::begin(kEnvStart), std::end(kEnvStart), input_env);
  }
};
KeyboardState kb;

bool at_input_wait() {
  // Setting and mode are combined at the first call and cached, so a later change of either is
  // seen only after calbrix_keyboard_reset.
  if (kb.uAtInputWait < 0) {
    const char* v = uGETenv("BBATINPWAIT");
    kb.uAtInputWait = is_CLBX && v && (v[0] == 'Y' || v[0] == 'y') ? 1 : 0;
  }
  return kb.uAtInputWait == 1;
}

bool tracing() { return (QRB_TRACE & kTraceKeys) != 0; }

void trace_text(int number, bool new_line) {
  char text[kErrTextMax + 1];
  uBER(number, text, sizeof text);
  if (new_line) uCONstr("\n");
  uCONstr(text);
}
void trace_byte(const char* format, int k) {
  char text[16];
  std::snprintf(text, sizeof text, format, k & 0xFF);
  uCONstr(text);
}

// The key table held in the program's table variable; false when none.
bool table_variable(const uint8_t** data, int* length) {
  if (kb.unpend_tbl < 0) return false;
  UsrStringVar v{};
  if (!usr_string_var(kb.unpend_tbl, &v)) return false;
  *data = reinterpret_cast<const uint8_t*>(v.data);
  *length = v.length;
  return true;
}

// Entry count and width of a table, the count cut to its length.
void table_shape(const uint8_t* table, int length, int* n, int* w) {
  *n = length > 0 ? table[0] : 0;
  *w = length > 1 ? std::min<int>(table[1], kMaxWidth) : 0;
  // Without a width there is no entry to step by; the zero count makes ext_table_lookup answer -1.
  if (*w < 1) {
    *n = 0;
    return;
  }
  // The 40-byte built-in table of width 3 has room for (40 - 7) / 3 = 11 entries, so its count of
  // 10 stands; cut to 30 bytes it would give 23 / 3 = 7.
  const int room = length - (*w + 4);
  *n = room < 0 ? 0 : std::min(*n, room / *w);
}

void interrupt_keys(int k) {
  if (glob_get(kGlobIkeyState) != 0) return;
  if (k == uIDEF[kIdefIkey]) {
    uKBDIKEY();
    uIchk();
    uBEGIN(kLoopResumeTargetAlias);
  }
  if (k == uIDEF[kIdefQkey]) {
    uKBDQKEY();
    uIchk();
    uBEGIN(kLoopResumeTargetAlias);
  }
}

// dir 1 sets the environment (and the key table variable), dir 0 reads them.
void desc() {
  const int dir = USRnget(1);
  if (dir == 1) {
    // A string shorter than ten bytes replaces only the leading ones; the rest keep their values.
    const int n = std::min(USRalen(2), kInputEnvBytes);
    if (n > 0) std::memcpy(kb.input_env, USRaddr(2), static_cast<size_t>(n));
    if (kb.input_env[1] & kEnvKeepOnEmpty) kb.clbx_sys_flags |= kSysKeepOnEmpty;
    else kb.clbx_sys_flags &= ~kSysKeepOnEmpty;
    // Special keys 0 to 3 and 10 have no byte here and are left alone, while values given to 4 to
    // 9 by uCXset_special are overwritten.
    for (int i = 4; i <= 9; ++i) kb.special_keys[i] = kb.input_env[i];
    if (USRnarg() >= 3) {
      CxString t = cx_string_arg(3);
      // A string of exactly one byte, 1 to 3, is a request to be filled with the built-in table,
      // not a table itself. It needs room for 40 bytes.
      if (t.length == 1) {
        const uint8_t which = static_cast<uint8_t>(t.data[0]);
        if (which < 1 || which > 3 || t.capacity < kBuiltInLength) uCXerror(kBadTableRequest);
        std::memcpy(t.data, kUnpendTable, kBuiltInLength);
        cx_string_set_length(t, kBuiltInLength);
      }
      kb.unpend_tbl = t.variable;
    }
  } else if (dir == 0) {
    CxString e = cx_string_arg(2);
    const int n = std::min(e.capacity, kInputEnvBytes);
    std::memcpy(e.data, kb.input_env, static_cast<size_t>(std::max(n, 0)));
    cx_string_set_length(e, n);
    const uint8_t* table = nullptr;
    int length = 0;
    if (USRnarg() >= 3 && table_variable(&table, &length)) {
      // The target may be the table variable itself, and memcpy must not be given overlapping
      // areas.
      std::vector<uint8_t> copy(table, table + length);
      CxString t = cx_string_arg(3);
      const int m = std::min(t.capacity, length);
      if (m > 0) std::memcpy(t.data, copy.data(), static_cast<size_t>(m));
      cx_string_set_length(t, m);
    }
  }
}

void ext_unpend() {
  const int mode = USRnarg() >= 3 ? USRnget(3) : 0;
  CxString t = cx_string_arg(2);
  if (mode >= 1 && mode <= 3) {
    if (t.capacity < kDefaultMinimum) {
      USRnput(1, kExtStatusBad);
      return;
    }
    // Room for 40 bytes gives (40 - 7) / 3 = 11 entries; from 55 bytes on the limit of 16 holds.
    // Entry i, from 0, is byte 1, the character '@' + i, then 13.
    const int n = std::min((t.capacity - kDefaultHeader) / 3, kDefaultMaxEntries);
    uint8_t* p = reinterpret_cast<uint8_t*>(t.data);
    p[0] = static_cast<uint8_t>(n);
    p[1] = 3;
    std::memset(p + 2, 0, 5);
    for (int i = 0; i < n; ++i) {
      p[kDefaultHeader + 3 * i] = 1;
      p[kDefaultHeader + 3 * i + 1] = static_cast<uint8_t>('@' + i);
      p[kDefaultHeader + 3 * i + 2] = 13;
    }
    t.length = kDefaultHeader + 3 * n;
    cx_string_set_length(t, t.length);
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data);
  if (t.length >= 2 && p[0] != 0 && p[1] >= 1 && p[1] <= kMaxWidth) {
    if (kb.ext_unpend_len == 0) {
      const int len = std::min(t.length, 0xFFFF);
      try {
        kb.ext_unpend_tab.assign(p, p + len);
      } catch (...) {
        uCXerror(kExtStatusBad);
      }
      kb.ext_unpend_len = static_cast<uint16_t>(len);
    } else {
      // Later loads keep the first table's size.
      const int len = std::min<int>(t.length, kb.ext_unpend_len);
      std::memcpy(kb.ext_unpend_tab.data(), p, static_cast<size_t>(len));
    }
    USRnput(1, 0);
    return;
  }
  USRnput(1, kExtStatusBad);
}

}  // namespace

uint8_t cx_input_env(int i) { return i >= 0 && i < kInputEnvBytes ? kb.input_env[i] : 0; }
int32_t cx_sys_flags() { return kb.clbx_sys_flags; }
void cx_set_sys_flags(int32_t flags) {
  kb.clbx_sys_flags = flags;
  if (flags & kSysKeepOnEmpty) kb.input_env[1] |= kEnvKeepOnEmpty;
  else kb.input_env[1] &= static_cast<uint8_t>(~kEnvKeepOnEmpty);
}

int uCXkbch() {
  if (kb.unpend_c < 1) {
    if (kb.unpend_c < 0) kb.unpend_p = 0;
    kb.unpend_c = 0;
    const int k = uKBch();
    if (tracing()) {
      trace_text(k ? kErrTraceKeyRead : kErrTraceKeyReadNone, true);
      if (k) trace_byte(" %02x", k);
    }
    return k;
  }
  const int k = kb.unpend_buf[kb.unpend_p++];
  --kb.unpend_c;
  if (tracing()) {
    trace_text(kErrTraceUnpendKey, true);
    trace_byte(" %02x", k);
  }
  return k;
}

int uCXKB1char(int* c) {
  if (kb.unpend_c > 0) {
    *c = kb.unpend_buf[kb.unpend_p++];
    --kb.unpend_c;
    return 1;
  }
  return uKB1ch(c);
}

// Compares only the first count bytes, so it finds prefixes, and the earliest entry wins. count
// must not exceed w.
int cx_kbdmatch(const uint8_t* entries, int n, const uint8_t* bytes, int w, int count) {
  for (int i = 0; i < n; ++i)
    if (std::memcmp(entries + i * w, bytes, static_cast<size_t>(count)) == 0) return i;
  return -1;
}

int ext_table_lookup(int k, const uint8_t* table, int length, int flag) {
  int n = 0, w = 0;
  table_shape(table, length, &n, &w);
  if (n < 1) return -1;
  // The table may be a program string that a read below moves: copy it.
  const std::vector<uint8_t> entries(table + w + 4, table + w + 4 + n * w);
  if (tracing()) {
    trace_text(kErrTraceKeyLookup, true);
    trace_byte(" %02x", k);
  }
  uint8_t got[kMaxWidth] = {};
  int count = 0;
  got[count++] = static_cast<uint8_t>(k);
  if (!at_input_wait()) {
    // The search restarts from the first entry after each byte, so the candidate can change. With
    // entries 1 '@' 13 and 1 'A' 13, byte 1 picks the first, 'A' moves to the second, and 13
    // completes it as code 1001.
    for (;;) {
      const int i = cx_kbdmatch(entries.data(), n, got, w, count);
      if (i < 0) break;
      // A sequence is complete at full width or where its NUL padding begins. Testing the width
      // first keeps the index inside the entry, and got from growing past w, which is at most 10.
      if (count == w || entries[static_cast<size_t>(i * w + count)] == 0) {
        (void)uCXsetfkey((i + 1) | flag);
        kb.unpend_c = 0;
        kb.unpend_p = 0;
        if (tracing()) {
          char text[32];
          std::snprintf(text, sizeof text, "%s-%d", " ", i + 1);
          trace_text(kErrTraceKeyMatch, true);
          uCONstr(text);
        }
        return kSpecialBase + i;
      }
      got[count++] = static_cast<uint8_t>(uKBch());
    }
  } else {
    // Here the bytes are gathered first and compared at full width. The zeros left in got stand
    // for the padding, so in the built-in table 27 alone gives 1002 and 27 '[' gives 1005.
    int c = 0;
    while (count < w && uCXKB1char(&c) == 1) got[count++] = static_cast<uint8_t>(c);
    for (int i = 0; i < n; ++i)
      if (std::memcmp(entries.data() + i * w, got, static_cast<size_t>(w)) == 0) {
        (void)uCXsetfkey((i + 1) | flag);
        kb.unpend_c = 0;
        kb.unpend_p = 0;
        return kSpecialBase + i;
      }
  }
  // No match: the first byte now, the others at the next reads.
  std::memcpy(kb.unpend_buf, got, static_cast<size_t>(count));
  // Position 0 is returned now, so three gathered bytes leave two to deliver, starting at position
  // 1.
  kb.unpend_c = count - 1;
  kb.unpend_p = 1;
  if (tracing()) {
    trace_text(kErrTraceKeyNoMatch, true);
    for (int i = 0; i < count; ++i) trace_byte("%02x ", got[i]);
    trace_text(kErrTraceKeyKept, false);
  }
  return got[0];
}

int env_special_key(int k) {
  // Exact matches come first, so with the start values 13 gives 1000 and 10 gives 1001. Only if 10
  // is no longer assigned does it fall through to the entry for 13. For duplicate values the
  // lowest index wins.
  for (int i = 0; i < kSpecialKeys; ++i)
    if (kb.special_keys[i] == k) return kSpecialBase + i;
  // Carriage return and line feed stand in for each other.
  const int other = k == 13 ? 10 : k == 10 ? 13 : -1;
  if (other >= 0)
    for (int i = 0; i < kSpecialKeys; ++i)
      if (kb.special_keys[i] == other) return kSpecialBase + i;
  return k;
}

int table_special_key(int k) {
  const uint8_t* table = nullptr;
  int length = 0;
  if (!table_variable(&table, &length)) return env_special_key(k);
  const int r = ext_table_lookup(k, table, length, 0);
  // Both -1 for an empty table and an unmatched first byte are below 1000 and yield the key as it
  // was passed in. The single-key list is not consulted once a table variable is readable.
  return r >= kSpecialBase ? r : k;
}

int special_key(int k) {
  // Runs before the lookup, so the interrupt and quit keys act even when a table lists them.
  interrupt_keys(k);
  if (kb.input_env[1] & kEnvKeyTable) return table_special_key(k);
  return env_special_key(k);
}

// Leaves the input environment bytes as they are, so desc still reads back the earlier ones.
int uCXset_special(int i, int v) {
  if (i < 0 || i >= kSpecialKeys) return -1;
  kb.special_keys[i] = v;
  return 0;
}

int uCXget_special(int i) { return i < 0 || i >= kSpecialKeys ? -1 : kb.special_keys[i]; }

int uCX_ext_unpend_in_use() { return kb.ext_unpend_len > 0 ? 1 : 0; }

int uCX_is_extend_char(int k) {
  if (!is_CLBX || kb.ext_unpend_len == 0) return 0;
  const std::vector<uint8_t> table = kb.ext_unpend_tab;
  const int r = ext_table_lookup(k, table.data(), static_cast<int>(table.size()), kExtendedFlag);
  // Entry 1 gives 129 and entry 16 gives 144. On 0 the caller still holds k, and further bytes
  // gathered wait in the unpend buffer.
  return r >= kSpecialBase ? ((r - kSpecialBase + 1) | kExtendedFlag) : 0;
}

void uCLRunpend_tbl() { kb.unpend_tbl = -1; }
int uGETunpend_tbl() { return kb.unpend_tbl; }
void uSETunpend_tbl(int n) { kb.unpend_tbl = n; }

void calbrix_keyboard_routines(CalbrixRoutine* table) {
  table[kDesc] = desc;
  table[kExtUnpend] = ext_unpend;
}

// A fresh object restores the start values, drops parked bytes and both tables, and has
// BBATINPWAIT read again.
void calbrix_keyboard_reset() { kb = KeyboardState(); }
