// The per-statement trace and break hook behind TRACE, STEP and break
// points, the watch table's save and restore, the program-extension test
// and the source-text marker that the engine steps over.
#pragma once

#include "interp/interp_state.h"

#include <cstdint>

// Kinds of uTRACEdo: 0 from the engine, -1 when the line manager skips
// code; jump codes 13, 218 and 219 position the stop differently.
constexpr int kTraceSkip = -1;

// The listed text of the statement at a node, when the lister is linked and
// the program's source may be shown; nullptr otherwise.
using TraceLister = const char* (*)(int32_t node);
void trace_set_lister(TraceLister lister);

// The engine's hook at statement start (op 1) and on entry (op 0).
void uTRACE(int op);
// Trace output and the break decision. A break that ends stepping abandons
// the line to the prompt.
void uTRACEdo(int op, int32_t node, int kind);
// 1 when the node's line is the one-off break line or carries a break flag.
int uDBis_brk(int32_t node);

// Watch table: 5 slots of 12 bytes; a slot whose first word is -1 is free.
constexpr int kWatchBytes = 60;
// Copies the table into save (when given), frees every slot; returns 60.
int uDBnew_watch(unsigned char* save);
void uDBset_watch(const unsigned char* table);
const unsigned char* watch_table();

// 1 when the last component of name ends in the program extension BBEXTN
// (without regard to case).
int uHASextn(const char* name);

// The source-text marker: code points at the kind byte after the escape.
// Returns the result and sets *used to the bytes stepped over.
int src_flag_at(const unsigned char* code, int* used);

// Program linkage under a trace level above 0: the debugger's trace action
// ("CHAIN to prog: " and the program's name, and the like), which stops at
// the prompt; nothing at trace level 0.
void uTRchain(const char* name);
void uTRswap(const char* name);
void uTRreturn(const char* name);
