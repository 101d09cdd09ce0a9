// What the numeric name table NVAR and the string descriptor table SVAR
// share: the 12-byte name field of their entries (the upper-case name
// NUL-padded, or, for a longer name, 0x80 and a big-endian 16-bit offset of
// the name in the name pool), the form a looked-up name is compared in, and
// the search of a table by name.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int kNameField = 12;
// Longest name a lookup takes.
constexpr int kMaxName = 256;

// Whether names may keep more than 12 characters (M47 dialect, loop words).
bool long_names_allowed();
// The length a look-up keeps of a name of length bytes: 12 at most unless
// long names are allowed.
inline int kept_name_length(int length) { return length > kNameField && !long_names_allowed() ? kNameField : length; }
// The warning a name of length characters gets under BBVERBOSE: 9195,
// 9196, 9197 from the given first lengths of each band, 0 for none.
int long_name_warning(int length, int first_9195, int first_9196);
// The name held by field and its length; limit 0 means no limit.
int name_field_get(const uint8_t* field, const char** text, int limit);
// Stores a name into field, putting a long one into the name pool.
void name_field_set(uint8_t* field, const char* name, int length);

// Upper-cases at most kMaxName bytes of name into out; returns the length.
int fold_name(const char* name, int length, char* out);

// The first count entries of a table, entry_bytes each from base, with the
// name field at name_at in each.
struct NameTable {
  uint8_t* base;
  int count;
  std::size_t entry_bytes;
  std::size_t name_at;
};
// Index of the entry whose name is the upper-case name (length bytes), or -1.
int find_name(const NameTable& table, const char* upper, int length);

// A name in the form a look-up compares, upper-cased, NUL-padded to
// kNameField bytes at least so that a name kept in its field compares as
// the field's two words, and hashed for the cache.
struct NameKey {
  alignas(8) char upper[kMaxName + kNameField];
  int length;
  uint32_t hash;
};
// The name a look-up compares: the BBVERBOSE warning of a long name (the
// bands of long_name_warning), cut to 12 characters unless long names are
// allowed, upper-cased into key.
void lookup_key(const char* name, int length, bool verbose, int first_9195, int first_9196, NameKey& key);
// fold_name into key.
void fold_key(const char* name, int length, NameKey& key);
// Pads and hashes key.upper (key.length bytes); to be called again after
// any change to them.
void key_seal(NameKey& key);

// A cache of the look-ups of one name table, kept beside it in memory only:
// slot (hash of a name) -> the entry the search of the table found for it.
// A hit is taken only while that entry still holds the name; a miss searches
// the table. Since a look-up adds a name only when the search does not find
// it, the entry that holds a name is the first that does, unless a rename or
// a table laid down whole (a load, a level, a library) made two alike: those
// forget the cache.
// Forgetting starts a new generation: a slot counts only while it holds the
// current one, so that no slot is touched until it is used. The slots lie
// apart from the generation, in zeroed memory of their own: a table that is
// forgotten but never searched (a job that runs nothing) touches none.
constexpr int kNameCacheSlots = 4096;  // a power of two
struct NameCacheSlot {
  uint32_t hash;
  int32_t entry;
  uint32_t generation;
};
struct NameCache {
  using Slot = NameCacheSlot;
  Slot* slots;  // kNameCacheSlots of them, zero at first
  uint32_t generation = 1;
};
// find_name through the cache.
int find_name_cached(NameCache& cache, const NameTable& table, const NameKey& key);
// Entry i was added with the name: the cache learns it.
void name_cache_add(NameCache& cache, const NameKey& key, int i);
void name_cache_forget(NameCache& cache);

// The short-name path of a look-up: a name of at most kNameField bytes read
// as the two words of its padded field, upper-cased a word at a time, and
// found through its cache slot alone. Whatever it does not find (a slot of
// another name or generation, an entry that no longer holds the name) goes
// the whole way, through lookup_key and find_name_cached, and so does a
// longer name (cut to 12 bytes or not).
struct ShortName {
  uint64_t w0;  // bytes 0 to 7 of the padded field, as a load of them reads them
  uint32_t w1;  // bytes 8 to 11
  uint32_t hash;
};

namespace short_name_words {
// p[0] to p[n - 1] (n at most 8) as the little-endian word whose other bytes
// are zero, without reading outside them.
inline uint64_t load(const char* p, int n) {
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | uint64_t{hi} << (8 * (n - 4));
  }
  if (n <= 0) return 0;
  const uint64_t a = static_cast<unsigned char>(p[0]);
  const uint64_t b = static_cast<unsigned char>(p[n >> 1]);
  const uint64_t c = static_cast<unsigned char>(p[n - 1]);
  return a | b << (8 * (n >> 1)) | c << (8 * (n - 1));
}
// Every byte a to z of w as A to Z, the others as they are (the job runs in
// the C locale). No byte's sum reaches the next byte.
inline uint64_t upper(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t low = w & ~kHigh;
  const uint64_t from_a = low + kOnes * (0x80 - 'a');
  const uint64_t past_z = low + kOnes * (0x80 - 'z' - 1);
  return w ^ ((from_a & ~past_z & ~w & kHigh) >> 2);
}
// The hash key_seal gives the padded field (w0, w1).
inline uint32_t hash(uint64_t w0, uint32_t w1) {
  const uint64_t m = w0 * 0x9E3779B97F4A7C15ull ^ (uint64_t{w1} + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<uint32_t>(m >> 32) ^ static_cast<uint32_t>(m >> 52);
}
}  // namespace short_name_words

// The first length bytes of name (1 to kNameField of them) as a short name;
// false for any other length and on a host whose words are not little-endian.
inline bool short_name(const char* name, int length, ShortName& key) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (length < 1 || length > kNameField) return false;
  using namespace short_name_words;
  if (length == 1) {  // most names are one letter
    const unsigned c = static_cast<unsigned char>(name[0]);
    key.w0 = c - 'a' < 26u ? c - ('a' - 'A') : c;
    key.w1 = 0;
  } else {
    key.w0 = upper(load(name, length < 8 ? length : 8));
    key.w1 = static_cast<uint32_t>(length > 8 ? upper(load(name + 8, length - 8)) : 0);
  }
  key.hash = hash(key.w0, key.w1);
  return true;
}
// The short name with its last byte (of length) made '$'.
inline void short_name_end_dollar(ShortName& key, int length) {
  const int at = length - 1;
  if (at < 8) {
    const uint64_t mask = uint64_t{0xFF} << (8 * at);
    key.w0 = (key.w0 & ~mask) | uint64_t{'$'} << (8 * at);
  } else {
    const uint32_t mask = uint32_t{0xFF} << (8 * (at - 8));
    key.w1 = (key.w1 & ~mask) | uint32_t{'$'} << (8 * (at - 8));
  }
  key.hash = short_name_words::hash(key.w0, key.w1);
}
// The entry of table that the cache holds for the short name while that
// entry's field still holds it, else -1 (the name is then looked up the whole way).
inline int cached_short_name(const NameCache& cache, const NameTable& table, const ShortName& key) {
  const NameCacheSlot& slot = cache.slots[key.hash & (kNameCacheSlots - 1)];
  if (slot.generation != cache.generation || slot.hash != key.hash) return -1;
  const int i = slot.entry;
  if (i < 0 || i >= table.count) return -1;
  const uint8_t* field = table.base + static_cast<std::size_t>(i) * table.entry_bytes + table.name_at;
  uint64_t f0;
  uint32_t f1;
  std::memcpy(&f0, field, 8);
  std::memcpy(&f1, field + 8, 4);
  return f0 == key.w0 && f1 == key.w1 && field[0] < 0x80 ? i : -1;
}
