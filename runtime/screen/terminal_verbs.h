// The terminal verbs: the small set of routines through which PRINT, its
// control codes and the other writers reach the screen: characters, cursor
// addressing and one-step moves, erasing and attributes. Each acts on the
// current window while windows are on; without windows
// on the screen manager. Rows and columns are 1-based here.
#pragma once

// Windows are on: not switched off, no graphical client or web back end, and
// a current window to write to.
bool windows_on();
// New line in the current window (else on the screen manager).
void uWnl();
// Writes the current window's cursor and attribute out.
void uWflush();
// "\n" to the console; the print column back to 1.
void uNEWLINE();

// One character: carriage return and NUL are dropped, a bell rings, a line
// feed starts a new line, anything else is written at the cursor.
void uWchar(int c);
// Cursor to (row, col). With BBLIMITNROW a row below the screen is the last
// one; with optimisation bit 4 the move is a full address.
void uCUP(int row, int col);
// One step left, right, down or up, wrapping round the screen: left of
// column 1 to the last column of the row above (from row 1 to the last row),
// right of the last column to column 1 of the next row, and so on.
void uCUB();
void uCUF();
void uCUD();
void uCUU();
// Column 1 of the cursor's row.
void uBOL();
void uHWbol();
// The cursor, 1-based; with the graphical client asked of the client when
// a read was requested (or always, with BBGUICURSORUPDATE).
void uGETCUP(int* row, int* col);
// The next cursor read asks the client; the next move is a full address.
void uGUIUpdateCUPNextTime();
// Erase the display (attribute 0, cursor home except on a VT terminal), to
// the end of the line, to the end of the screen.
void uED();
void uEL();
void uEReos();
// The current attribute (bits 1 reverse, 2 underscore, 4 blink, 8 dim).
int uWget_cur_attr();
void uWset_cur_attr(int a);
void uSETattr(int a);
// Start or end one attribute. With forced attribute output an attribute
// already as wanted is sent again.
void uST_DIM();
void uEND_DIM();
void uST_BL();
void uEND_BL();
void uST_US();
void uEND_US();
void uST_REV();
void uEND_REV();
// Graphics character number c (1 to 12 of the box characters) at the cursor.
void uWgraph(int c);
// The no-windows flag.
int uNOwin();
// Reads BBLIMITNROW.
void uInitBBlimitNrow();

// Insert or delete the current window's cursor line: the terminal's own
// sequence (@(-36), @(-37)) when the window is the whole screen, else a
// redraw. The engine's result.
int uWinsert_line();
// In web mode: the browser is sent the screen operation (codes of
// ScreenHooks::web_screen_op), and true comes back; false outside it.
bool web_screen_op(int code);
int uWdelete_line();
// Switch to screen size number size with windows on: the base display is
// made again at the new size, keeping its content (the Save form) or not.
int uWSetScreenSizeSave(int size);
int uWSetScreenSize(int size);
// Sets the scroll-marker row of a named window's right frame line to row n
// of the window (none for n < 0): 0 done or with the client, 1 an unknown
// name, 5 the engine refused.
int uWscroll_marker(const char* name, int n);
// Around a host command with windows on: the cursor is kept and the
// terminal cleared before it; the screen is drawn again from the windows
// after it. A graphical client from level 300 on is told to save (141) and
// restore (140) its own screen.
void uSsave();
void uSrestore();
