/*
 * Keeps string keys with caller-owned pointers in a fixed vector of chains. Insert, Get and Delete
 * reach a chain through bucket_of, while First and Next walk the buckets in index order and each
 * chain in insertion order. The bucket count must not change after creation, because a key's place
 * is its hash modulo that count.
 */
#include "support/hvhash.h"

#include <iterator>
#include <list>
#include <string>
#include <vector>

struct hvhash {
  struct Entry {
    std::string key;
    void* value;
  };
  // Lists, so that a key handed out stays where it is while others come.
  std::vector<std::list<Entry>> buckets;
};

namespace {

std::list<hvhash::Entry>& bucket_of(hvhash* t, const char* key) {
  return t->buckets[hvhash_code(key) % t->buckets.size()];
}

hvhash::Entry* find(hvhash* t, const char* key) {
  for (hvhash::Entry& e : bucket_of(t, key))
    if (e.key == key) return &e;
  return nullptr;
}

// The first key of the first non-empty bucket from index on.
const char* first_from(hvhash* t, std::size_t index) {
  for (std::size_t i = index; i < t->buckets.size(); ++i)
    if (!t->buckets[i].empty()) return t->buckets[i].front().key.c_str();
  return nullptr;
}

}  // namespace

uint32_t hvhash_code(const char* key) {
  uint32_t h = 0;
  // "ab" gives 97 * 31 + 98 = 3105, which is bucket 490 of 523. The signed char cast makes bytes
  // above 127 count as negative whatever the platform's plain char is.
  for (const char* p = key; *p; ++p) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
}

extern "C" hvhash* hvhash_NewSize(int buckets) {
  auto* t = new hvhash;
  // At least one bucket, or the modulo would divide by zero.
  t->buckets.resize(buckets > 0 ? static_cast<std::size_t>(buckets) : 1);
  return t;
}

extern "C" hvhash* hvhash_New(void) { return hvhash_NewSize(kHvhashBuckets); }

// A replaced entry keeps its place and its key. Null also comes back for a new key.
extern "C" void* hvhash_Insert(hvhash* t, const char* key, void* value) {
  if (hvhash::Entry* e = find(t, key)) {
    void* old = e->value;
    e->value = value;
    return old;
  }
  bucket_of(t, key).push_back({key, value});
  return nullptr;
}

extern "C" void* hvhash_Get(hvhash* t, const char* key) {
  hvhash::Entry* e = find(t, key);
  return e ? e->value : nullptr;
}

extern "C" void* hvhash_Delete(hvhash* t, const char* key) {
  auto& b = bucket_of(t, key);
  for (auto it = b.begin(); it != b.end(); ++it) {
    if (it->key == key) {
      void* v = it->value;
      b.erase(it);
      return v;
    }
  }
  return nullptr;
}

extern "C" const char* hvhash_First(hvhash* t) { return first_from(t, 0); }

// key must still be in the table, else null comes back as at the end; a walk that deletes must
// fetch the next key first.
extern "C" const char* hvhash_Next(hvhash* t, const char* key) {
  const std::size_t i = hvhash_code(key) % t->buckets.size();
  const auto& b = t->buckets[i];
  for (auto it = b.begin(); it != b.end(); ++it)
    if (it->key == key) return std::next(it) != b.end() ? std::next(it)->key.c_str() : first_from(t, i + 1);
  return nullptr;
}

extern "C" void hvhash_Free(hvhash*) {}
