// The screen manager's capability setters, through which a terminal
// definition fills the capability record (the definition reader and the
// monitor's own reader use them), and the terminal type. Each sequence
// setter copies its argument, a 0-terminated byte string, replacing the
// previous value; an empty string leaves the terminal without it.
#pragma once

#include "screen/screen_manager.h"

// Single moves, beginning of line and next line.
void SMset_cuf(const char* s);
void SMset_cub(const char* s);
void SMset_cuu(const char* s);
void SMset_cud(const char* s);
void SMset_bol(const char* s);
void SMset_nextline(const char* s);
// Erase screen, to end of line, to end of screen.
void SMset_ersc(const char* s);
void SMset_eeol(const char* s);
void SMset_eeos(const char* s);
// Graphics set on and off; the reset forms remove them.
void SMset_gon(const char* s);
void SMset_goff(const char* s);
void SMreset_gon();
void SMreset_goff();
// Box characters: fewer than 12 overlay "++++--|+++++" from the first;
// graphics become available either way.
void SMset_graph(const char* chars, int length);
// Copies the first n box characters into buffer.
void SMget_graph(char* buffer, int n);
// Scroll up, scroll down, roll on, roll off.
void SMset_sup(const char* s);
void SMset_sdwn(const char* s);
void SMset_ron(const char* s);
void SMset_roff(const char* s);
// Scroll-region template and the row offset added to its rows. A template
// beginning "d400" or "ampex" (either case) selects that terminal family.
void SMset_sregion(const char* format, int row_offset);
// Begin and finish (the definition's init and term), cursor on and off, bell.
void SMset_begin(const char* s);
void SMset_finish(const char* s);
void SMset_curon(const char* s);
void SMset_curoff(const char* s);
void SMset_bell(const char* s);
// Byte values a binary coordinate must not take, and what frames an address
// that avoided one.
void SMset_avoid(const char* s);
void SMset_cook_on(const char* s);
void SMset_cook_off(const char* s);
void SMset_wysebox(const char* s);
// Wrap mode: 0 stays in the last column, 1 wraps when the next character
// comes, 2 wraps at once.
void SMset_wrap_mode(int mode);
int SMget_wrap_mode();
// The sequence that selects exactly attribute combination k (0..15).
void SMset_attr(int k, const char* s);
void SMfree_attr();
// Single-attribute slot 0 blink, 1 dim, 2 reverse, 3 underscore: its start
// (start 1) or end (start 0) sequence and its attribute bit.
void SMset_attr_seq(int slot, const char* s, int bit, int start);
// Screen size n (0 to 4): rows, columns and the sequence selecting it; 0,
// or -1 for n, rows or columns out of range.
int SMset_size(int n, int rows, int cols, const char* select);
// Terminal type: 1 D400 family, 2 Ampex family, 3 Wyse 50, 4 Data General,
// 5 IBM 3151, 6 VT, 0 none of these.
void SM_SetTerminalType(int type);
int SM_GetTerminalType();
// Applies a definition's type text (compared without regard to case):
// "gui" starts the graphical client, "dg", "ibm3151", "wyse50" and "vt"
// select their terminal type; any other text changes nothing.
void DoTerminalType(const char* text);
