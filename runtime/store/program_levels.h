// Program levels and the swap file. Level 0 is the program started at the
// prompt; SWAP (and a shared-library call) starts a new level with a fresh
// set of the ten level tables laid out above the caller's, which stay in the
// workspace as a saved level. Saved levels lie in the pool oldest first,
// right above the fixed tables; when the current level needs room, the
// oldest unlocked one is written to the job's swap file as one block and the
// pool above it moves down. Because a level on disk is always the oldest in
// the pool, it was written from, and is read back to, the address just above
// the fixed tables: no pointer inside its tables needs fixing.
//
// The swap file is private to the job: made in BBTMP (else the current
// directory) through store_hooks' make_temp and unlinked at once.
#pragma once

#include "store/workspace.h"

#include <cstddef>
#include <cstdint>

constexpr int MAX_SWAP = 20;
// Bytes of the run-state image of a level held in memory: the program name
// (kLevelNameBytes, NUL-ended), then the environment the layers above keep.
constexpr std::size_t kRunStateBytes = 4096;
constexpr std::size_t kLevelNameBytes = 257;
// Swap positions of a saved level held in the workspace.
constexpr long kSwapInMemory = -1;
constexpr long kSwapLocked = -2;

// A saved level: its table descriptors and where its tables are (a swap
// position above, or its offset in the swap file).
struct uTabLevel {
  TabDesc tabs[kLevelTabs];
  long pos;
};

// Hot keys 0 to 15 (0 unused) and the room for a label's text with its NUL.
constexpr int kHotKeyLines = 16;
constexpr int kHotLabelBytes = 80;

// State record of a level below the current one: what its program needs to
// go on where it left off.
struct LevelStateRec {
  unsigned char image[kRunStateBytes];  // the run state; program name first
  int32_t err_node, err_line, err_label;
  char marker[11];  // "SWAPLEV=%02d"
  char key[21];     // program key, scrambled
  int run_mode;
  int code_size, line_count, node_count, current_line, qrt_node;
  int npool_fill, numeric_names, string_names, sxtra_fill;
  int32_t number_fill, array_base, string_fill;
  int label_fill;
  int shlib_state;
  // The debugger's watch flag and its five watch slots (60 bytes).
  int watch_on;
  unsigned char watch[60];
  // The lines the hot keys 1 to 15 run in this level's program (minus a
  // label's number) and the labels' texts: a level's keys are its own.
  int32_t hot_lines[kHotKeyLines];
  char hot_labels[kHotKeyLines][kHotLabelBytes];
  // The Calbrix screen-field state parked with the level: the edit and
  // display subroutines' lines and the key table variable.
  int32_t calbrix_fields[3];
};

// Level stack.
// Starts a new level: 65 at the level limit, 14 when its tables do not fit
// (the old level is current again).
void uSWPout();
// Back to the level the current one returns to; 65 at level 0.
void uSWPin();
// The level number shown to the user.
int uSWPlev();
// The current level returns to level n - 1.
void uSWPset(int n);
// Drops the levels between the current one and the one it returns to.
void uSWPfix();
// The previous user level's program name (empty at level 0).
void uLAST_swap(char* buffer, int* length);
// 1 when the SWAP that left level n was typed at the prompt.
int level_restart(int n);
// The state record of level n below the current one (nullptr for none).
const LevelStateRec* level_state(int n);

// Table manager side: 0 or 14, -1 when nothing to restore.
int uTabPushInfo();
int uTabPopInfo();
void uTabPurgeInfo();
// Writes the oldest unlocked saved level in the pool to the swap file; 1
// when one moved, 0 when none could.
int uTabSwapOutALevel();
int uTabSwapInALevel(long position);
// Brings the newest saved level back into the pool when the current level
// is the only one there; 0 on success or when nothing was needed, 1 on a
// failed read.
int uTabPreviousInMem();
void uTabLockLevel();
void uTabUnLockLevel();
void uTabUnlockPrevLevel();
// Bases of NUMBERS, NVAR, SVAR, SXTRA and STRINGS of the newest saved level.
void uTabNextSwapPtrs(uint8_t* bases[5]);
int uTabSwapsOnDisk();
int uTabSwapsInMemory();
unsigned long uTabMaxBytesOnDisk();
// Saved levels, newest last (the chain from WorkHead read backwards).
int saved_level_count();
const uTabLevel& saved_level(int i);

// Swap file: a native 4-byte int at its current position; 0 or -1.
int uSWwint(int value);
int uSWrint(int* value);
// The swap file's descriptor (-1 until a level has gone to disk); a test may
// hand the module a descriptor of its own.
int swap_file_descriptor();
void swap_file_adopt(int fd);
// Closes the swap file and forgets every level (job reset).
void program_levels_reset();
