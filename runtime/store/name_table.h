// What the numeric name table NVAR and the string descriptor table SVAR
// share: the 12-byte name field of their entries (the upper-case name
// NUL-padded, or, for a longer name, 0x80 and a big-endian 16-bit offset of
// the name in the name pool), the form a looked-up name is compared in, and
// the search of a table by name.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kNameField = 12;
// Longest name a lookup takes.
constexpr int kMaxName = 256;

// Whether names may keep more than 12 characters (M47 dialect, loop words).
bool long_names_allowed();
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
