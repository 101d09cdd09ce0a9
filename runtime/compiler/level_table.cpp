// Level tables held by this process until the workspace pool carries them.
#include "compiler/level_table.h"

#include <cstdlib>
#include <cstring>

namespace {
LevelTable tables[3];

LevelTable& at(LevelTableId id) { return tables[static_cast<int>(id)]; }
}  // namespace

LevelTable& level_table(LevelTableId id) { return at(id); }

int level_table_extend(LevelTableId id, long n) {
  LevelTable& t = at(id);
  const uint32_t step_bytes = t.step * kTableBlock;
  const uint64_t want = n < 1 ? step_bytes : static_cast<uint64_t>(n);
  const uint64_t steps = (want + step_bytes - 1) / step_bytes;
  const uint64_t new_bytes = t.bytes() + steps * step_bytes;
  if (new_bytes > UINT32_MAX / 2 || (t.limit != 0 && new_bytes > t.limit)) return 14;
  // Always a fresh block: the base moves as it does when the pool shunts tables.
  auto* fresh = static_cast<unsigned char*>(std::calloc(new_bytes, 1));
  if (fresh == nullptr) return 14;
  if (t.base) std::memcpy(fresh, t.base, t.bytes());
  std::free(t.base);
  t.base = fresh;
  t.blocks = static_cast<uint32_t>(new_bytes / kTableBlock);
  ++t.reorgs;
  return 0;
}

void level_table_clear(LevelTableId id) {
  LevelTable& t = at(id);
  std::free(t.base);
  t.base = nullptr;
  t.blocks = 0;
}

void level_table_set_limit(LevelTableId id, uint32_t bytes) { at(id).limit = bytes; }
