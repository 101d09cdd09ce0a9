// The CODE, LINES and LABELS tables of the current program level, kept the
// way the workspace keeps its level tables: base and capacity globals that
// the owners re-read after any growth (the base moves with every growth),
// and per-table growers that work in whole growth steps of 512-byte blocks.
#pragma once
#include <cstdint>

extern uint8_t* uCSEG;
extern int32_t MAX_CODE;    // bytes
extern uint8_t* uLINET;
extern int32_t MAX_LINES;   // line nodes
extern uint8_t* uLABELS;
extern int32_t MAX_LABELS;  // bytes
extern uint8_t* uPC;        // the engine's program counter; moves with CODE

// Growers: a count below 1 grows by one step. 0, or 14 when there is no room.
int uTabExtendCode(long bytes);
int uTabExtendLines(long nodes);
int uTabExtendLabels(long bytes);

// Level set-up for tests and for a new empty level: gives the three tables'
// memory back, and caps what a table may reach, in bytes (0: no cap).
enum class LevelTableId { Code, Lines, Labels };
void level_table_clear(LevelTableId id);
void level_table_set_limit(LevelTableId id, uint32_t bytes);
