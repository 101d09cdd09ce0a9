#include "store/name_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/dialects.h"
#include "store/store_hooks.h"
#include "store/string_store.h"
#include "store/workspace.h"

bool long_names_allowed() { return is_M47 != 0 || dialect_loop_words; }

int long_name_warning(int length, int first_9195, int first_9196) {
  if (length > 12) return 9197;
  if (length >= first_9196) return 9196;
  if (length >= first_9195) return 9195;
  return 0;
}

int name_field_get(const uint8_t* field, const char** text, int limit) {
  int length;
  if (field[0] < 0x80) {
    *text = reinterpret_cast<const char*>(field);
    length = static_cast<int>(strnlen(*text, kNameField));
  } else {
    int offset = (field[1] << 8) | field[2];
    length = uNpool[offset];
    *text = reinterpret_cast<const char*>(uNpool + offset + 1);
  }
  if (limit > 0 && length > limit) length = limit;
  return length;
}

void name_field_set(uint8_t* field, const char* name, int length) {
  uint8_t value[kNameField] = {};
  if (length <= kNameField) {
    std::memcpy(value, name, static_cast<std::size_t>(length));
  } else {
    int offset = uSSTnput(name, length);
    value[0] = 0x80;
    value[1] = static_cast<uint8_t>(offset >> 8);
    value[2] = static_cast<uint8_t>(offset);
  }
  std::memcpy(field, value, kNameField);
}

int fold_name(const char* name, int length, char* out) {
  if (length > kMaxName) length = kMaxName;
  // The job runs in the C locale: only ASCII letters change.
  for (int k = 0; k < length; ++k) {
    const char c = name[k];
    out[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  return length;
}

int find_name(const NameTable& table, const char* upper, int length) {
  // A name kept in its field must begin with the same two bytes (the
  // second is the field's NUL for a one-letter name): most entries fail
  // on them without their length being taken.
  const uint8_t first = length > 0 ? static_cast<uint8_t>(upper[0]) : 0;
  const uint8_t second = length > 1 ? static_cast<uint8_t>(upper[1]) : 0;
  for (int i = 0; i < table.count; ++i) {
    const char* text;
    const uint8_t* field = table.base + static_cast<std::size_t>(i) * table.entry_bytes + table.name_at;
    if (field[0] < 0x80 && (field[0] != first || field[1] != second)) continue;
    int n = name_field_get(field, &text, 0);
    if (n == length && std::memcmp(text, upper, static_cast<std::size_t>(n)) == 0) return i;
  }
  return -1;
}

namespace {
// Whether entry i's field holds key's name. A name of at most kNameField
// bytes is kept NUL-padded in its field, so a field equal to the padded key
// holds it; anything else (a long name, a field that differs) is read out.
bool entry_holds(const NameTable& table, int i, const NameKey& key) {
  if (i < 0 || i >= table.count) return false;
  const uint8_t* field = table.base + static_cast<std::size_t>(i) * table.entry_bytes + table.name_at;
  if (key.length <= kNameField) {
    uint64_t f0, k0;
    uint32_t f1, k1;
    std::memcpy(&f0, field, 8);
    std::memcpy(&f1, field + 8, 4);
    std::memcpy(&k0, key.upper, 8);
    std::memcpy(&k1, key.upper + 8, 4);
    if (f0 == k0 && f1 == k1 && field[0] < 0x80) return true;
  }
  const char* text;
  return name_field_get(field, &text, 0) == key.length &&
         std::memcmp(text, key.upper, static_cast<std::size_t>(key.length)) == 0;
}

// The hash of a name of at most kNameField bytes, from its two padded words
// mixed by multiplication; the slot is taken from the high half, which
// every byte reaches.
uint32_t short_key_hash(const char* padded) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, padded, 8);
  std::memcpy(&w1, padded + 8, 4);
  return short_name_words::hash(w0, w1);
}

uint32_t long_key_hash(const char* upper, int length) {
  uint32_t h = 2166136261u;
  for (int k = 0; k < length; ++k) h = (h ^ static_cast<unsigned char>(upper[k])) * 16777619u;
  return h;
}

// key's hash: a short name's from its padded words, a long name's from its bytes.
uint32_t key_hash(const NameKey& key) {
  return key.length <= kNameField ? short_key_hash(key.upper) : long_key_hash(key.upper, key.length);
}

// Clears the first two words of key.upper, the padding of a short name.
void clear_pad(NameKey& key) { std::memset(key.upper, 0, 16); }
}  // namespace

void key_seal(NameKey& key) {
  if (key.length <= kNameField)
    std::memset(key.upper + key.length, 0, static_cast<std::size_t>(kNameField - key.length));
  key.hash = key_hash(key);
}

void lookup_key(const char* name, int length, bool verbose, int first_9195, int first_9196, NameKey& key) {
  if (verbose) {
    int warning = long_name_warning(length, first_9195, first_9196);
    if (warning && store_hooks().syntax_warning) store_hooks().syntax_warning(warning);
  }
  fold_key(name, kept_name_length(length), key);
}

void fold_key(const char* name, int length, NameKey& key) {
  clear_pad(key);
  key.length = fold_name(name, length, key.upper);
  key.hash = key_hash(key);
}

int find_name_cached(NameCache& cache, const NameTable& table, const NameKey& key) {
  NameCache::Slot& slot = cache.slots[key.hash & (kNameCacheSlots - 1)];
  if (slot.generation == cache.generation && slot.hash == key.hash && entry_holds(table, slot.entry, key))
    return slot.entry;
  const int found = find_name(table, key.upper, key.length);
  if (found >= 0) slot = NameCache::Slot{key.hash, found, cache.generation};
  return found;
}

void name_cache_add(NameCache& cache, const NameKey& key, int i) {
  cache.slots[key.hash & (kNameCacheSlots - 1)] = NameCache::Slot{key.hash, i, cache.generation};
}

void name_cache_forget(NameCache& cache) {
  // After 2^32 generations the slots are cleared once, so that none can look current.
  if (++cache.generation == 0) {
    std::fill_n(cache.slots, kNameCacheSlots, NameCache::Slot{});
    cache.generation = 1;
  }
}
