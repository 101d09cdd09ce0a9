// The debugger's control over a running program, as far as the remote IDE
// and the query compiler reach it: the trace flag the engine tests at every
// statement, the break flags of line nodes, line references, and the five
// watch slots (A to E: variable index, -1 free; mode 0 every store, 1 when
// the stored value equals the slot's value; the value, low 32 bits).
#pragma once

#include <cstdint>

// Recomputes uTRdo: on while a trace level, the single break point or any
// break flag is set.
void uTRset();

// The node a line reference names: "@name" a label, "n.k" the k-th
// statement of line n (n.1 the line itself), a plain number the line numbered n (in new-list mode
// the n-th physical line); -1 when none, with "No such line.\n" when message
// is set. A trailing new line is ignored.
int uDBGFindLnode(const char* text, int message);

// Adds a watch condition ("name" or "name=value"): 0 with the slot in *slot,
// 1 for a name that is no numeric variable, 2 when no slot is free. A slot
// that already watches the variable is reused.
int uDBG_add_watch(const char* condition, int* slot);
// Frees slot (0 to 4); a free slot clears all five. 1 for a slot outside
// the table or holding an invalid index, else 0.
int uDBG_del_watch(int slot);
// Frees slot k (0 to 4) alone.
void free_watch_slot(int k);
// Recomputes uDBGis_watch_on (interp_state.h) from the slots.
void uDBset_won();
// The watch test after a store into numeric variable v (the engine calls it
// while uDBGis_watch_on is set): a slot that watches v, in mode 1 only when
// the value's low 32 bits equal the slot's, stops the program with its
// report; CON goes on behind the store.
void uDBis_watch(int v);
// Index of the variable slot k watches, -1 when free; its mode and value.
int watch_variable(int k, int* mode, int32_t* value);

// Clears every break flag.
void uDBno_brk();
// The remote IDE's toggle: text is a physical line number.
void uQGL_toggle_breakpoint(const char* text);

// Around a generated report program: saves the trace level and clears the
// break flags, the single break point, the trace level and the watch flag;
// the reset restores the level and recomputes the watch flag.
void qSQLsave_brk(int32_t* saved);
void qSQLno_brk();
void qSQLreset_brk(int32_t saved);
