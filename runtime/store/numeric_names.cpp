/*
 * Keeps the numeric name table: a look-up returns the index of a name's entry, appending one when
 * the name is new, and the other functions read or set that entry's fields by index. Look-ups go
 * through a cache that shares the table's entry count, so code that renames an entry or replaces
 * the count must also forget the cache. uNSTinit empties the table and reads the verbose setting
 * that look-ups depend on.
 */
#include "store/numeric_names.h"

#include "base/config.h"
#include "base/dialects.h"
#include "qrt/config_access.h"
#include "store/name_table.h"
#include "store/store_hooks.h"
#include "store/string_store.h"
#include "store/workspace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// BBVERBOSE: long names are warned about as they are met.
bool verbose = false;

using nvar_entry::kThirdAt, nvar_entry::kCountAt, nvar_entry::kFirstAt, nvar_entry::kSecondAt,
    nvar_entry::kCellAt, nvar_entry::kNameAt;

int& nvar = store_state.numeric_names_used;
// Highest count reached; uNSTinit leaves it alone.
int max_nnvar = 0;
int allow_numerics = 0;

uint8_t* entry(int i) { return uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes; }
int32_t get(int i, std::size_t at) {
  int32_t v;
  std::memcpy(&v, entry(i) + at, 4);
  return v;
}
void put(int i, std::size_t at, int32_t v) { std::memcpy(entry(i) + at, &v, 4); }

int get_name(int i, const char** text, int limit) { return name_field_get(entry(i) + kNameAt, text, limit); }

void set_name(int i, const char* name, int length) { name_field_set(entry(i) + kNameAt, name, length); }

// The look-ups of this table (see NameCache).
NameCache::Slot names_found_slots[kNameCacheSlots];
NameCache names_found{names_found_slots};

NameTable names_table() { return NameTable{uNVAR, nvar, kNvarEntryBytes, kNameAt}; }

int find_key(const NameKey& key) { return find_name_cached(names_found, names_table(), key); }

}  // namespace

void read_init_setting() {
  uINIT = setting_yes("BBINIT") ? 1 : 0;
}

void uNSTinit() {
  name_cache_forget(names_found);
  verbose = setting_yes("BBVERBOSE");
  nvar = 0;
  allow_numerics = 0;
}

namespace {
// The look-up the whole way: the name folded, the table searched where the
// cache does not know it, a new entry for a name not found.
[[gnu::noinline]] int look_up_whole(const char* name, int length) {
  NameKey key;
  // With these bands, 7 to 9 characters give 9195, 10 to 12 give 9196 and longer names 9197.
  lookup_key(name, length, verbose, 7, 10, key);
  int found = find_key(key);
  if (found >= 0) return found;
  // A full table is extended once and the limit tested again; -1 tells the caller that there is
  // still no room.
  if (nvar >= MAX_NVAR) {
    uTabExtendNVar(1);
    if (nvar >= MAX_NVAR) return -1;
  }
  int i = nvar;
  put(i, kThirdAt, 0);
  put(i, kCountAt, 0);
  put(i, kFirstAt, 0);
  put(i, kSecondAt, 0);
  // A new entry's cell is its own index, so entry 5 starts with cell 5, until uNSTploc changes it.
  put(i, kCellAt, i);
  if (uINIT && initialized) initialized[i] = 0;
  set_name(i, key.upper, key.length);
  ++nvar;
  if (nvar > max_nnvar) max_nnvar = nvar;
  name_cache_add(names_found, key, i);
  return i;
}
}  // namespace

int uNSTlkup(const char* name, int length) {
  // A name met before, the most common case, is found from its cache slot.
  ShortName key;
  // Only lookup_key issues the long-name warnings, so verbose mode must skip this short cut.
  if (!verbose && short_name(name, length, key))
    if (const int found = cached_short_name(names_found, names_table(), key); found >= 0) return found;
  return look_up_whole(name, length);
}

// Never adds an entry, and compares a long name whole where uNSTlkup may cut it to 12 characters.
int uNSTfind(const char* name) {
  NameKey key;
  fold_key(name, static_cast<int>(strnlen(name, kMaxName)), key);
  return find_key(key);
}

int uNSTren(const char* old_name, const char* new_name) {
  int i = uNSTfind(old_name);
  if (i < 0) return -1;
  // The new name is stored without folding, so it must already be upper-case for look-ups to find
  // it.
  set_name(i, new_name, kept_name_length(static_cast<int>(std::strlen(new_name))));
  name_cache_forget(names_found);
  return 0;
}

// The buffer needs room for the whole name and a NUL: up to 256 bytes, as a pooled length is one
// byte.
int uNSTfull_name(int i, char* buffer) {
  const char* text;
  int n = get_name(i, &text, 0);
  std::memcpy(buffer, text, static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

// Fills exactly 12 bytes, cutting longer names; a 12-character result has no NUL.
int uNSTname(int i, char* buffer) {
  const char* text;
  int n = get_name(i, &text, kNameField);
  std::memset(buffer, 0, kNameField);
  std::memcpy(buffer, text, static_cast<std::size_t>(n));
  return n;
}

void uNSTsetnum(int n) {
  name_cache_forget(names_found);
  nvar = n;
  if (nvar > max_nnvar) max_nnvar = nvar;
}
int numeric_names_high() { return max_nnvar; }
void uNSTpnele(int i, int32_t count) { put(i, kCountAt, count); }
void uNSTploc(int i, uint32_t cell) { put(i, kCellAt, static_cast<int32_t>(cell)); }
void uNSTpsubs(int i, int32_t first, int32_t second, int32_t third) {
  put(i, kFirstAt, first);
  put(i, kSecondAt, second);
  put(i, kThirdAt, third);
}
// The decimals share the field that uNSTpsubs uses for its second value, so a later call of either
// overwrites the other's.
void uNSTisreal(int i, int decimals) {
  put(i, kCountAt, -1);
  put(i, kSecondAt, decimals);
}
int uNSTndec(int i) { return get(i, kSecondAt); }
void uNUMERIC(int flag) { allow_numerics = flag; }
int uNUMmode() { return allow_numerics; }

int uGetBBNVAR() {
  const char* v = uGETenv("BBNVAR");
  int n = v ? std::atoi(v) : 0;
  // An unset, non-numeric, zero or negative setting gives 1000.
  return n > 0 ? n : 1000;
}

// Names and their indexes stay, so the cache remains valid and need not be forgotten.
void uNSTundim() {
  for (int i = 0; i < nvar; ++i) {
    put(i, kThirdAt, 0);
    put(i, kCountAt, 0);
    put(i, kFirstAt, 0);
    put(i, kSecondAt, 0);
    put(i, kCellAt, i);
    if (uINIT && initialized) initialized[i] = 0;
  }
}
