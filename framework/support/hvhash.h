// The string-keyed hash table of the settings: a fixed number of buckets,
// each a chain of entries (own copy of the key, the caller's value). A key's
// bucket is h = h * 31 + byte over its bytes taken as signed, in unsigned
// 32-bit arithmetic, modulo the bucket count. Keys compare exactly. Values
// belong to the caller.
#pragma once

#include <cstdint>

struct hvhash;

constexpr int kHvhashBuckets = 523;

extern "C" {
hvhash* hvhash_New(void);
hvhash* hvhash_NewSize(int buckets);
// The value it replaced, or null.
void* hvhash_Insert(hvhash* table, const char* key, void* value);
void* hvhash_Get(hvhash* table, const char* key);
// Unlinks the key's entry and returns its value.
void* hvhash_Delete(hvhash* table, const char* key);
// The first key: the first entry of the first bucket that has one.
const char* hvhash_First(hvhash* table);
// The key after key: the next of its chain, else the first of the next
// bucket that has one; null at the end.
const char* hvhash_Next(hvhash* table, const char* key);
// Does nothing: a table lives as long as the server that made it.
void hvhash_Free(hvhash* table);
}

uint32_t hvhash_code(const char* key);
