// The program level's CODE, LINES and LABELS tables, each described as the
// workspace describes a level table: a base that moves whenever the table
// grows, a size in 512-byte blocks and a growth step. Owners keep offsets and
// indexes into their table, never addresses, across anything that can grow it.
#pragma once
#include <cstdint>

enum class LevelTableId { Code, Lines, Labels };

struct LevelTable {
  unsigned char* base = nullptr;
  uint32_t blocks = 0;      // current size in 512-byte blocks
  uint32_t step = 1;        // growth step in blocks
  uint32_t reorgs = 0;      // growths that moved the table
  uint32_t limit = 0;       // most bytes the pool lets this table have (0: no limit)
  uint32_t bytes() const { return blocks * 512u; }
};

constexpr uint32_t kTableBlock = 512;

LevelTable& level_table(LevelTableId id);

// Grows the table by at least n bytes, in whole growth steps (n below 1: one
// step). The base moves; new bytes are zero. 0, or 14 when there is no room.
int level_table_extend(LevelTableId id, long n);

// Gives the table its memory back (an empty level).
void level_table_clear(LevelTableId id);

// Caps what the pool grants a table, in bytes (0 lifts the cap).
void level_table_set_limit(LevelTableId id, uint32_t bytes);
