// The workspace pool and its tables. One pool, allocated once, carved in
// 512-byte blocks into seven fixed tables and the ten tables of the current
// program level. Level tables grow in whole growth steps; growing one shunts
// every table above it upward. Callers keep offsets into tables, never
// addresses, across any call that can grow or lay out a table, and re-read
// the base globals below afterwards. Every failed request returns
// kErrMemoryFault.
#pragma once

#include "base/error_numbers.h"
#include "qrt/var.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr uint32_t kBlock = 512;
constexpr unsigned long kDefaultPool = 524288;
constexpr unsigned long kMinPool = 104448;

// Pool record: base, size, next free address, free bytes, high-water mark.
struct WkSpcRec {
  uint8_t* base;
  uint32_t size;
  uint8_t* next;
  uint32_t free;
  uint8_t* high;  // the highest byte ever handed out
  // Every byte from here up is zero (nothing writes past what was handed
  // out, and a released level is cleared at once).
  uint8_t* zero_from;
};

// Table descriptor (sizes in blocks).
struct TabDesc {
  uint8_t* base;
  uint32_t initial;
  uint32_t current;
  uint32_t used;
  uint32_t free;
  uint32_t step;
  uint32_t reorg;
};

// Fixed tables, in the order of Fixed[].
enum FixedTab { kTabChan, kTabHmem, kTabHtext, kTabCommon, kTabInodes, kTabFreeze, kTabWindows,
                kFixedTabs };
// Level tables, in the order of TabCtrl[] (the pool order differs: SXTRA
// lies below NUMBERS).
enum LevelTab { kTabCode, kTabLines, kTabLabels, kTabNpool, kTabNvar, kTabInit, kTabSvar,
                kTabNumbers, kTabSxtra, kTabStrings, kLevelTabs };
// The level tables from the bottom of the pool upward.
extern const LevelTab kPoolOrder[kLevelTabs];

// Table bases and capacities kept current for the tables' owners. The
// channel table's entries are the file layer's channel control blocks
// (kCcbBytes each); the workspace only places the table.
struct CCB;

// Bytes of the entries that the per-table growers count in.
constexpr uint32_t kLineNodeBytes = 16;
constexpr uint32_t kNvarEntryBytes = 32;
constexpr uint32_t kSvarEntryBytes = 32;
constexpr uint32_t kSxtraEntryBytes = 12;
constexpr uint32_t kCellBytes = 8;
constexpr uint32_t kCcbBytes = 288;
constexpr uint32_t kInodeBytes = 8;

// The 4-byte field at byte at of entry i of a table of entry_bytes-byte
// entries, in the host's order (the name tables' counts and offsets).
inline uint32_t table_field(const uint8_t* table, int i, std::size_t entry_bytes, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, table + static_cast<std::size_t>(i) * entry_bytes + at, 4);
  return v;
}

// Pool.
uint8_t* uWkSpcCreate(unsigned long size);
void uWkSpcDestroy();
int uWkSpcGetMem(uint32_t n, uint8_t** address);
int uWkSpcMakeFree(uint32_t n);
uint32_t uWkSpcSize();
uint32_t uWkSpcFree();
uint32_t uWkSpcUsed();
uint8_t* uWkSpcNextAddr();
uint32_t uWkSpcMaxBytesUsed();

// Layout and growth; 0 or 14.
int uTabSetEmpty();
struct TabLoadCounts {
  uint32_t code_bytes;
  uint32_t lines;
  uint32_t numeric_names;
  uint32_t string_names;
};
int uTabSetLoad(const TabLoadCounts& counts);
int TabExtend(TabDesc* descriptor, long bytes);
int uTabExtendCode(long bytes);
int uTabExtendLines(long nodes);
int uTabExtendLabels(long bytes);
int uTabExtendNPool(long bytes);
int uTabExtendNVar(long names);
int uTabExtendInit(long bytes);
int uTabExtendSVar(long descriptors);
int uTabExtendSxtra(long records);
int uTabExtendNumbers(long cells);
int uTabExtendStrings(long bytes);
void uTabUpdatePointers();
// Adds distance to every current-level base (a saved level below left).
void MovePointers(long distance);
// The program levels' side: the current level's tables become a saved
// level's (the next layout goes above them); a saved level's tables, at the
// top of the pool, become the current level's; the current level's memory is
// given back.
void detach_current_level();
void attach_current_level(const TabDesc (&tabs)[kLevelTabs]);
void release_current_level();

// Read-outs.
uint32_t uTabFixedSize();
uint32_t uTabVariableSize();
uint32_t uTabProgSize();
uint32_t uTabSwapStackSize();
void uInitSizeMemMoved();
unsigned long uGetSizeMemMoved();
void uTabGetReorgData(uint32_t words[20]);
void uQRBShowGlobs(FILE* stream);
unsigned long uQRBGetTotMem();
void uQRBSetTotMem(unsigned long size);
int uChkMemSize(unsigned long size);
void uQRBInitArrayBase();
void uQRBSetVP();

// Setters of the owners' globals (uTabUpdatePointers calls them all).
void uQRBSetBaseChan(uint8_t* base);
void uQRBSetMaxChan(int32_t bytes);
void uQRBSetBaseHMem(uint8_t* base);
void uQRBSetMaxHMem(int32_t bytes);
void uQRBSetMaxHText(int32_t bytes);
void uQRBSetBaseCommon(uint8_t* base);
void uQRBSetMaxCommon(int32_t bytes);
void uQRBSetBaseInodes(uint8_t* base);
void uQRBSetBaseFreeze(uint8_t* base);
void uQRBSetBaseWindows(uint8_t* base);
void uQRBSetMaxWindows(int32_t bytes);
void uQRBSetBaseCode(uint8_t* base);
void uQRBSetMaxCode(int32_t bytes);
void uQRBSetBaseLines(uint8_t* base);
void uQRBSetMaxLines(int32_t bytes);
void uQRBSetBaseLabels(uint8_t* base);
void uQRBSetMaxLabels(int32_t bytes);
void uQRBSetBaseNPool(uint8_t* base);
void uQRBSetMaxNPool(int32_t bytes);
void uQRBSetBaseNVar(uint8_t* base);
void uQRBSetMaxNVar(int32_t bytes);
void uQRBSetBaseInit(uint8_t* base);
void uQRBSetBaseSVar(uint8_t* base);
void uQRBSetMaxSVar(int32_t bytes);
void uQRBSetBaseSxtra(uint8_t* base);
void uQRBSetMaxSxtra(int32_t bytes);
void uQRBSetBaseNumbers(uint8_t* base);
void uQRBSetMaxNumbers(int32_t bytes);
void uQRBSetBaseStrings(uint8_t* base);
void uQRBSetMaxStrings(int32_t bytes);

// When a level table cannot grow, saved program levels are moved out of
// the pool first (store_hooks' swap_out).
// Fill counts the owners report for the workspace report (0 when unknown;
// store_hooks' workspace_use fills them).
struct WorkspaceUse {
  int32_t channels, hmem, htext, windows, frozen, code, lines, labels, npool, nvar, svar, sxtra,
      array_cells, strings;
};

// The tables' bases and sizes above are fields of the store layer's record,
// which holds the records this header defines.
#include "store/store_state.h"
