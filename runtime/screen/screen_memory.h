// Screen memory: a copy of every character and attribute on the terminal.
// All character output passes through the cell update, so that unchanged
// cells are not sent again and the screen can be repainted, stored and
// restored. The planes are sized once for the largest screen size, so a size
// switch never reallocates. Only the base pane exists on a character
// terminal; the graphical client's panes are screen_panes.h.
#pragma once

// Updates cell (row, col) with character ch and attribute a, sending what
// the terminal needs to show it.
void SMchange(int row, int col, int ch, int a);
// Rewrites one cell from memory.
void SMshow(int row, int col);

// Both planes for the largest defined size; -1 when memory fails.
int SM_InitScreen();
// Switches to size n (0 to 4), keeping the top-left contents when keep is
// set, erasing the display otherwise; -1 for an undefined size.
int SM_ChangeScreenSize(int n, int keep);
// Size n (0 to 4) becomes the current one, the whole screen its region,
// without output and without touching the planes; false for an undefined
// size.
bool sm_take_size(int n);
// Rows and columns of size n; -1 when it is not defined.
int SM_GetScreenSize(int n, int* rows, int* cols);
void SM_GetCurrentScreenSize(int* rows, int* cols);

// One stored copy of both planes in screen order, row by row as the terminal
// shows them (-1 when memory fails); the restore blanks the planes and
// copies back the smaller rows and columns of the old size, sending
// nothing. The copy survives a new terminal definition (SM_Initialise).
int SM_StoreScreen();
void SM_RestoreScreen(int old_rows, int old_cols);
void SM_FreeStoredContents();

int SM_GetChar(int row, int col);
int SM_GetAttr(int row, int col);
int SM_GetChar_SS(int row, int col);
int SM_GetAttr_SS(int row, int col);
// Clears the recorded bit of one cell or of all.
void SM_Unrecord(int row, int col);
void SM_UnrecordAll();
// Clears the terminal and repaints every cell that is not a plain blank.
void SM_RefreshScreen();

// Blanks the whole memory: blanks with attribute 0, ring origin 0.
void sm_blank_memory();
// Blanks columns from..to-1 of row r in memory.
void sm_blank_cells(int r, int from, int to);
// Copies memory row from onto row to.
void sm_copy_row(int from, int to);
