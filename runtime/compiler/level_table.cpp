// Level tables held by this process on their own, one allocation each.
#include "compiler/level_table.h"

#include <cstdlib>
#include <cstring>

uint8_t* uCSEG = nullptr;
int32_t MAX_CODE = 0;
uint8_t* uLINET = nullptr;
int32_t MAX_LINES = 0;
uint8_t* uLABELS = nullptr;
int32_t MAX_LABELS = 0;
uint8_t* uPC = nullptr;

namespace {

constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kNodeBytes = 16;

struct Table {
  uint8_t* base = nullptr;
  uint32_t bytes = 0;
  uint32_t limit = 0;
};
Table tables[3];

Table& at(LevelTableId id) { return tables[static_cast<int>(id)]; }

// Publishes the bases and capacities, as the workspace's setters do.
void publish() {
  uCSEG = at(LevelTableId::Code).base;
  MAX_CODE = static_cast<int32_t>(at(LevelTableId::Code).bytes);
  uLINET = at(LevelTableId::Lines).base;
  MAX_LINES = static_cast<int32_t>(at(LevelTableId::Lines).bytes / kNodeBytes);
  uLABELS = at(LevelTableId::Labels).base;
  MAX_LABELS = static_cast<int32_t>(at(LevelTableId::Labels).bytes);
}

int extend(LevelTableId id, long n) {
  Table& t = at(id);
  const uint64_t want = n < 1 ? kBlockBytes : static_cast<uint64_t>(n);
  const uint64_t new_bytes = t.bytes + (want + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  if (new_bytes > INT32_MAX || (t.limit != 0 && new_bytes > t.limit)) return 14;
  // Always a fresh block: the base moves as it does when the pool shunts tables.
  auto* fresh = static_cast<uint8_t*>(std::calloc(new_bytes, 1));
  if (fresh == nullptr) return 14;
  if (t.base) std::memcpy(fresh, t.base, t.bytes);
  // A program counter inside the code (its end included) moves with it.
  if (id == LevelTableId::Code && t.base && uPC >= t.base && uPC <= t.base + t.bytes)
    uPC = fresh + (uPC - t.base);
  std::free(t.base);
  t.base = fresh;
  t.bytes = static_cast<uint32_t>(new_bytes);
  publish();
  return 0;
}

}  // namespace

int uTabExtendCode(long bytes) { return extend(LevelTableId::Code, bytes); }
int uTabExtendLines(long nodes) {
  return extend(LevelTableId::Lines, nodes < 1 ? 0 : nodes * static_cast<long>(kNodeBytes));
}
int uTabExtendLabels(long bytes) { return extend(LevelTableId::Labels, bytes); }

void level_table_clear(LevelTableId id) {
  Table& t = at(id);
  std::free(t.base);
  t.base = nullptr;
  t.bytes = 0;
  publish();
}

void level_table_set_limit(LevelTableId id, uint32_t bytes) { at(id).limit = bytes; }
