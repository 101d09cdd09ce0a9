/*
 * Keeps the string variables of a program level: descriptors found by name, array records, pooled
 * names and data blocks. uSSTlkup finds or makes a descriptor, and uSdim gives it a block from
 * uSalloc, which packs a full data table through the work file and then extends it. Packing moves
 * blocks, so an offset or pointer taken before an allocation must be read again after it. In
 * verify mode guards between the blocks form a forward chain, which uTestStrings walks.
 */
#include "store/string_store.h"

#include "base/config.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/program_name.h"
#include "base/syntax_error.h"
#include "qrt/config_access.h"
#include "store/name_table.h"
#include "store/store_hooks.h"
#include "store/store_state.h"
#include "store/work_file.h"
#include "store/workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// BBVERBOSE: long names are warned about as they are met.
bool verbose = false;

constexpr int32_t kPoolReach = 65535;  // the 16-bit pool reference
using svar_entry::kLinkAt, svar_entry::kClenAt, svar_entry::kMlenAt, svar_entry::kDlenAt, svar_entry::kLocAt,
    svar_entry::kNameAt;
constexpr int32_t kGuardBytes = 8;
constexpr char kGuardText[4] = {'T', 'E', 'S', 'T'};

int nvar = 0;
int max_svar = 0;
// Starts at 1 because a descriptor stores record k as -k, and -0 could not be told from a data
// length of 0.
int nxtra = 1;
int np_ptr = 0;
// Offset 0 in a descriptor means no storage, so the first four bytes are not given out. After an
// allocation in verify mode this points at the closing guard, which the next block's guard
// overwrites.
int32_t strp = 4;
int32_t max_nstr = 4;
int32_t first_guard = 0;
bool verify = false;
bool redim = false;

uint8_t* desc(int i) { return uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes; }
uint32_t getu(int i, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, desc(i) + at, 4);
  return v;
}
void putu(int i, std::size_t at, uint32_t v) { std::memcpy(desc(i) + at, &v, 4); }
int32_t gets(int i, std::size_t at) { return static_cast<int32_t>(getu(i, at)); }

uint8_t* xtra(int k) { return uSSTxtra + static_cast<std::size_t>(k) * kSxtraEntryBytes; }
int32_t xget(int k, std::size_t at) {
  int32_t v;
  std::memcpy(&v, xtra(k) + at, 4);
  return v;
}
void xput(int k, std::size_t at, int32_t v) { std::memcpy(xtra(k) + at, &v, 4); }
constexpr std::size_t kXlenAt = 0, kXcountAt = 4, kXbaseAt = 8;

// Sizes and fills are summed in 64 bits: a length near the 32-bit limit must
// fail the room check, never wrap past it.
int64_t round4(int64_t n) { return (n + 3) & ~int64_t{3}; }

int get_name(int i, const char** text, int limit) { return name_field_get(desc(i) + kNameAt, text, limit); }

void set_name(int i, const char* name, int length) { name_field_set(desc(i) + kNameAt, name, length); }

bool has_name(int i) { return desc(i)[kNameAt] != 0; }

// The look-ups of this table (see NameCache).
NameCache::Slot names_found_slots[kNameCacheSlots];
NameCache names_found{names_found_slots};

NameTable names_table() { return NameTable{uSVAR, nvar, kSvarEntryBytes, kNameAt}; }

int find_key(const NameKey& key) { return find_name_cached(names_found, names_table(), key); }

void clear_storage(int i) {
  putu(i, kClenAt, 0);
  putu(i, kMlenAt, 0);
  putu(i, kDlenAt, 0);
  putu(i, kLocAt, 0);
}

// n consecutive unnamed descriptors without storage among those in use, or
// n appended ones; returns the first.
int element_base(int n) {
  // For n = 3, free descriptors 5, 6 and 7 bring run to 3 at i = 7, and 5 is returned.
  int run = 0;
  for (int i = 0; i < nvar; ++i) {
    if (!has_name(i) && getu(i, kLocAt) == 0 && gets(i, kDlenAt) == 0) {
      if (++run == n) return i - n + 1;
    } else {
      run = 0;
    }
  }
  if (int64_t{nvar} + n > MAX_SVAR) {
    uTabExtendSVar(int64_t{nvar} + n - MAX_SVAR);
    if (int64_t{nvar} + n > MAX_SVAR) uRTERR(kErrMemoryFault);
  }
  int base = nvar;
  for (int k = 0; k < n; ++k) {
    putu(base + k, kLinkAt, 0);
    std::memset(desc(base + k) + kNameAt, 0, kNameField);
  }
  nvar += n;
  if (nvar > max_svar) max_svar = nvar;
  return base;
}

void put_guard(int32_t at, int32_t link) {
  std::memcpy(uSTR + at, kGuardText, 4);
  std::memcpy(uSTR + at + 4, &link, 4);
}

// Bytes a descriptor holds in STRINGS (0 for none).
int32_t held(int i) {
  // A data length of -k leads to the element length in record k. An array's own descriptor thus
  // counts one element, since the others have descriptors and locations of their own.
  int32_t d = gets(i, kDlenAt);
  if (d < 0) d = xget(-d, kXlenAt);
  return getu(i, kLocAt) == 0 ? 0 : static_cast<int32_t>(round4(d));
}

// Streams the live data through the work file and gives it back packed,
// in descriptor index order.
void uSreorg() {
  // uSdim gives blocks up only under redim, so without it no pass is made. With it, the pass is
  // skipped unless the live blocks fill less than the bytes handed out.
  if (!verify) {
    if (!redim) return;
    int64_t live = 0;
    for (int i = 0; i < nvar; ++i) live += held(i);
    if (live >= strp - 4) return;
  }
  // Blocks need not lie in index order, so packing within the table could overwrite data not yet
  // moved; the work file holds the whole stream meanwhile.
  uWRKopen();
  uWRKstart();
  int32_t out = 4;
  for (int i = 0; i < nvar; ++i) {
    int32_t n = held(i);
    if (n == 0) continue;
    uint32_t loc = getu(i, kLocAt);
    if (verify) {
      uint8_t guard[kGuardBytes];
      // The link is the offset of the guard after this block: with out = 4 and n = 12 the data
      // goes to 12 and the next guard to 24.
      int32_t next = out + kGuardBytes + n;
      std::memcpy(guard, kGuardText, 4);
      std::memcpy(guard + 4, &next, 4);
      uWRKwrite(guard, kGuardBytes);
      out += kGuardBytes;
    }
    uWRKwrite(uSTR + loc, n);
    out += n;
  }
  if (verify) {
    uint8_t guard[kGuardBytes];
    int32_t end = -1;
    std::memcpy(guard, kGuardText, 4);
    std::memcpy(guard + 4, &end, 4);
    uWRKwrite(guard, kGuardBytes);
    out += kGuardBytes;
  }
  uWRKstart();
  if (out > 4) uWRKread(uSTR + 4, out - 4);
  strp = out;
  int32_t at = 4;
  // The same walk with the same skips as the writing loop, so the offsets match the stream.
  // Changing the order or the sizes in one loop alone would give variables each other's data.
  for (int i = 0; i < nvar; ++i) {
    int32_t n = held(i);
    if (n == 0) continue;
    if (verify) at += kGuardBytes;
    putu(i, kLocAt, static_cast<uint32_t>(at));
    at += n;
  }
  first_guard = verify ? 4 : 0;
  uWRKclose();
}


}  // namespace

void read_string_settings() {
  const char* v = uGETenv("BBVERIFY");
  verify = v && (std::atoi(v) & 1) != 0;
  redim = setting_yes("BBREDIM");
}

void uSSTinit() {
  name_cache_forget(names_found);
  verbose = setting_yes("BBVERBOSE");
  nvar = 0;
  nxtra = 1;
  np_ptr = 0;
}

namespace {
// The look-up the whole way: the name folded and ended with '$', the table
// searched where the cache does not know it, a new entry for a name not found.
[[gnu::noinline]] int look_up_whole(const char* name, int length) {
  NameKey key;
  lookup_key(name, length, verbose, 8, 11, key);
  // The last character is overwritten, not followed, by '$': a key ABCD becomes ABC$, its length
  // unchanged.
  if (key.length > 0 && key.upper[key.length - 1] != '$') {
    key.upper[key.length - 1] = '$';
    key_seal(key);
  }
  int found = find_key(key);
  if (found >= 0) return found;
  if (nvar >= MAX_SVAR) {
    uTabExtendSVar(1);
    if (nvar >= MAX_SVAR) return -1;
  }
  int i = nvar;
  clear_storage(i);
  set_name(i, key.upper, key.length);
  ++nvar;
  if (nvar > max_svar) max_svar = nvar;
  name_cache_add(names_found, key, i);
  return i;
}
}  // namespace

int uSSTlkup(const char* name, int length) {
  // A name met before, the most common case, is found from its cache slot.
  ShortName key;
  // The short path gives no long-name warnings, so verbose mode goes the whole way.
  if (!verbose && short_name(name, length, key)) {
    short_name_end_dollar(key, length);
    if (const int found = cached_short_name(names_found, names_table(), key); found >= 0) return found;
  }
  return look_up_whole(name, length);
}

int uSSTfind(const char* name) {
  NameKey key;
  fold_key(name, static_cast<int>(strnlen(name, kMaxName)), key);
  return find_key(key);
}

int uSSTren(const char* old_name, const char* new_name) {
  int i = uSSTfind(old_name);
  if (i < 0) return -1;
  set_name(i, new_name, kept_name_length(static_cast<int>(std::strlen(new_name))));
  // A cache slot may still answer for the old name.
  name_cache_forget(names_found);
  return 0;
}

// Appends without looking for an equal name already pooled. With np_ptr at 10, TOTAL$ puts 6 at 10
// and its text at 11 to 16, returns 10 and leaves np_ptr at 17.
int uSSTnput(const char* name, int length) {
  if (length > 255) length = 255;
  // A name beyond the 16-bit reach of the pool reference cannot be named.
  if (np_ptr + 1 + length > kPoolReach) uSYNerr(kErrTooManyNames);
  if (np_ptr + 1 + length > MAX_NPOOL) {
    uTabExtendNPool(np_ptr + 1 + length - MAX_NPOOL);
    if (np_ptr + 1 + length > MAX_NPOOL) uRTERR(kErrMemoryFault);
  }
  int offset = np_ptr;
  uNpool[offset] = static_cast<uint8_t>(length);
  std::memcpy(uNpool + offset + 1, name, static_cast<std::size_t>(length));
  np_ptr += 1 + length;
  return offset;
}

int uSSTfull_name(int i, char* buffer) {
  const char* text;
  int n = get_name(i, &text, 0);
  std::memcpy(buffer, text, static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

// The buffer must hold kNameField bytes; a name that fills them all has no end zero.
int uSSTname(int i, char* buffer) {
  const char* text;
  int n = get_name(i, &text, kNameField);
  std::memset(buffer, 0, kNameField);
  std::memcpy(buffer, text, static_cast<std::size_t>(n));
  return n;
}

// Makes the descriptor an array with n further elements. These have no name, location or length
// yet, so element_base would take them as free again until storage is set, as uSdim does.
int uSSTextra(int descriptor, int n) {
  if (n == 0) return -1;
  if (nxtra >= MAX_SXTRA) {
    uTabExtendSxtra(1);
    if (nxtra >= MAX_SXTRA) uRTERR(kErrMemoryFault);
  }
  int base = element_base(n);
  int k = nxtra;
  xput(k, kXlenAt, 0);
  xput(k, kXcountAt, n);
  xput(k, kXbaseAt, base);
  putu(descriptor, kDlenAt, static_cast<uint32_t>(-k));
  for (int e = 0; e < n; ++e) clear_storage(base + e);
  ++nxtra;
  return k;
}

void uSSTpmlen(int i, uint32_t v) { putu(i, kMlenAt, v); }
uint32_t uSSTnextvar(int i) { return getu(i, kLinkAt); }
void uSSTpnextvar(int i, uint32_t v) { putu(i, kLinkAt, v); }
void uSSTploc(int i, uint32_t v) { putu(i, kLocAt, v); }
int32_t uSSTdlen(int i) {
  int32_t d = gets(i, kDlenAt);
  return d < 0 ? xget(-d, kXlenAt) : d;
}
// For an array the length goes into its record, as writing it to the descriptor would lose the
// record number.
void uSSTpdlen(int i, int32_t v) {
  int32_t d = gets(i, kDlenAt);
  if (d < 0) xput(-d, kXlenAt, v);
  else putu(i, kDlenAt, static_cast<uint32_t>(v));
}
int32_t uSSTnele(int i) {
  int32_t d = gets(i, kDlenAt);
  return d < 0 ? xget(-d, kXcountAt) : 0;
}
int32_t uSSTbase(int i) {
  int32_t d = gets(i, kDlenAt);
  return d < 0 ? xget(-d, kXbaseAt) : -1;
}
int uSSTnum() { return nvar; }
void uSSTsetnum(int n) {
  // Slots may name descriptors that are now dropped or replaced.
  name_cache_forget(names_found);
  nvar = n;
  if (nvar > max_svar) max_svar = nvar;
}
int uSSTg_nxtra() { return nxtra; }
void uSSTp_nxtra(int n) { nxtra = n; }
int uSSTg_npptr() { return np_ptr; }
void uSSTp_npptr(int n) { np_ptr = n; }

// Clears to the table's capacity, not just the entries in use. Arrays become plain strings again,
// but their records and strp stay.
void uSSTundim() {
  for (int i = 0; i < MAX_SVAR; ++i) clear_storage(i);
}

int uSSTm47_used() { return np_ptr > 0 || nxtra > 1 ? 1 : 0; }

// Empties the data table but not the descriptors, whose old locations would then point into space
// that is handed out again.
void uSinit() {
  read_string_settings();
  strp = 4;
  first_guard = 0;
}

// Returns the offset of a zeroed block, or -1 for a negative size or no room. In verify mode, 10
// bytes at strp = 4 round to 12 and need 28: the guard goes to 4, the block to 12 and the closing
// guard to 24, where strp stays.
int32_t uSalloc(int64_t bytes) {
  if (bytes < 0) return -1;
  const int64_t rounded = round4(bytes);
  const int64_t need = rounded + (verify ? 2 * kGuardBytes : 0);
  if (strp + need >= MAX_STR) {
    uSreorg();
    if (verify && first_guard != 0 && strp > 4) strp -= kGuardBytes;  // step back over the final guard
    if (strp + need > MAX_STR) uTabExtendStrings(strp + need - MAX_STR);
    if (strp + need > MAX_STR) return -1;
  }
  const int32_t n = static_cast<int32_t>(rounded);
  if (verify) {
    if (first_guard == 0) first_guard = strp;
    put_guard(strp, strp + kGuardBytes + n);
    strp += kGuardBytes;
    put_guard(strp + n, -1);
  }
  int32_t block = strp;
  strp += n;
  if (strp > max_nstr) max_nstr = strp;
  std::memset(uSTR + block, 0, static_cast<std::size_t>(n));
  return block;
}

uint8_t* uSloc(uint32_t offset) { return uSTR + offset; }

void no_string_data() { uRTERR(kErrNoStringData); }

int32_t uSsize() { return strp - 4; }
int32_t uSgetptr() { return strp; }
void uSputptr(int32_t p) { strp = p; }
int32_t first_verify_guard() { return first_guard; }

void uSdim(int i, int32_t length, int32_t n) {
  if (length < 0) uRTERR(kErrSubscript);
  if (n < 0) uRTERR(kErrBadDimension);
  // Under redim the old blocks are let go before allocating, so uSreorg can reclaim them for the
  // new one.
  if (redim) {
    int count = uSSTnele(i);
    int32_t base = uSSTbase(i);
    putu(i, kLocAt, 0);
    putu(i, kMlenAt, 0);
    for (int k = 0; k < count; ++k) {
      putu(base + k, kLocAt, 0);
      putu(base + k, kMlenAt, 0);
    }
  }
  if (getu(i, kLocAt) != 0) {
    // Storage is reused within what was reserved. After a DIM of 20, one of 10 lowers the maximum
    // length but leaves the data length at 20, so a later 20 passes again.
    if (length > uSSTdlen(i) || n > uSSTnele(i)) uRTERR(kErrBadDimension);
    uint32_t current = is_CLBX ? std::min(getu(i, kClenAt), static_cast<uint32_t>(length)) : 0;
    putu(i, kClenAt, current);
    putu(i, kMlenAt, static_cast<uint32_t>(length));
    int32_t base = uSSTbase(i);
    for (int k = 0; k < n && base >= 0; ++k) {
      putu(base + k, kClenAt, current);
      putu(base + k, kMlenAt, static_cast<uint32_t>(length));
    }
    return;
  }
  const int64_t slot = round4(length);
  // One block serves the whole array: with length 10 and n = 2 a slot is 12 bytes, and the
  // elements start at 0, 12 and 24 within 36. No descriptor owns the block until its location is
  // set below, so a uSreorg in between would pack without it.
  const int32_t block = uSalloc((int64_t{n} + 1) * slot);
  if (block < 0) uRTERR(kErrMemoryFault);
  if (n > 0 && uSSTnele(i) != n) uSSTextra(i, n);
  putu(i, kClenAt, 0);
  putu(i, kMlenAt, static_cast<uint32_t>(length));
  uSSTpdlen(i, length);
  putu(i, kLocAt, static_cast<uint32_t>(block));
  int32_t base = uSSTbase(i);
  for (int k = 0; k < n; ++k) {
    putu(base + k, kClenAt, 0);
    putu(base + k, kMlenAt, static_cast<uint32_t>(length));
    putu(base + k, kDlenAt, static_cast<uint32_t>(length));
    putu(base + k, kLocAt, static_cast<uint32_t>(block + (k + 1) * slot));
  }
}

void uVERIFYlog_err_msg(int n) {
  char text[kErrTextMax + 1];
  uERMES(n, text, sizeof text);
  const int pid = static_cast<int>(getpid());
  char name[32];
  std::snprintf(name, sizeof name, "QRTVERIFYERROR.%d", pid);
  const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::printf("\n%s\n\n", text);
    std::fflush(stdout);
    return;
  }
  // The time as ctime writes it, without its line end.
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  ctime_r(&now, when);
  when[std::strcspn(when, "\n")] = '\0';
  char line[32] = "0";
  uReportLineStrf(curnode, line);
  const char* prog = uUprognam();
  char entry[kErrTextMax + 256];
  const int len = std::snprintf(entry, sizeof entry, "QRB VERIFY Error : %s - From Pid %d - %d %s\nAt Line %d In %s\n",
                                when, pid, n, text, std::atoi(line), prog ? prog : "");
  if (len > 0 && write(fd, entry, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof entry - 1)) < 0) {
    // The log is a courtesy: the error itself is raised whatever happens here.
  }
  close(fd);
}

void uSrestart_guards() { first_guard = 0; }

void uTestStrings() {
  auto damaged = [] {
    uVERIFYlog_err_msg(kErrStringStoreDamaged);
    uRTERR(kErrStringStoreDamaged);
  };
  // An offset of 0 means no chain, and the closing link of -1 ends the walk. A link must lie
  // beyond its own guard, so the loop cannot circle; strp itself is allowed, as the closing guard
  // may lie there.
  for (int32_t at = first_guard; at > 0;) {
    if (std::memcmp(uSTR + at, kGuardText, 4) != 0) damaged();
    int32_t link;
    std::memcpy(&link, uSTR + at + 4, 4);
    // A damaged link is damage too: the walk never leaves the data in use.
    if (link != -1 && (link <= at || link > strp)) damaged();
    at = link;
  }
}
