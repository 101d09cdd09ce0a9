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

int lookup_form(const char* name, int length, bool verbose, int first_9195, int first_9196, char* out) {
  if (verbose) {
    int warning = long_name_warning(length, first_9195, first_9196);
    if (warning && store_hooks().syntax_warning) store_hooks().syntax_warning(warning);
  }
  if (length > kNameField && !long_names_allowed()) length = kNameField;
  return fold_name(name, length, out);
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
uint32_t name_hash(const char* upper, int length) {
  uint32_t h = 2166136261u;
  for (int k = 0; k < length; ++k) h = (h ^ static_cast<unsigned char>(upper[k])) * 16777619u;
  return h;
}

bool entry_holds(const NameTable& table, int i, const char* upper, int length) {
  if (i < 0 || i >= table.count) return false;
  const char* text;
  const uint8_t* field = table.base + static_cast<std::size_t>(i) * table.entry_bytes + table.name_at;
  return name_field_get(field, &text, 0) == length && std::memcmp(text, upper, static_cast<std::size_t>(length)) == 0;
}
}  // namespace

int find_name_cached(NameCache& cache, const NameTable& table, const char* upper, int length) {
  const uint32_t h = name_hash(upper, length);
  NameCache::Slot& slot = cache.slots[h & (kNameCacheSlots - 1)];
  if (slot.generation == cache.generation && slot.hash == h && entry_holds(table, slot.entry, upper, length))
    return slot.entry;
  const int found = find_name(table, upper, length);
  if (found >= 0) slot = NameCache::Slot{h, found, cache.generation};
  return found;
}

void name_cache_add(NameCache& cache, const char* upper, int length, int i) {
  const uint32_t h = name_hash(upper, length);
  cache.slots[h & (kNameCacheSlots - 1)] = NameCache::Slot{h, i, cache.generation};
}

void name_cache_forget(NameCache& cache) {
  // After 2^32 generations the slots are cleared once, so that none can look current.
  if (++cache.generation == 0) {
    std::fill_n(cache.slots, kNameCacheSlots, NameCache::Slot{});
    cache.generation = 1;
  }
}
