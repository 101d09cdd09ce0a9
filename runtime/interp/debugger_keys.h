// The debugger's function-key screens: while the debugger is on, every
// command prompt shows the row of the current screen's five keys (main,
// find, view, break points, watch points), and a line ended by a function
// key goes to that screen's handler with the text typed before the key.
// The screen and the find and view positions live in the interp state
// (dbg_level, fword, flno, v_start, v_end).
#pragma once

// The function-key row of the current screen in reverse video on row 1,
// then the cursor on the last row after a new line, where the prompt goes.
void uDBGhead();

// Runs function key key (1 to 10) of the current screen with the text typed
// before it. Keys the screen does not use ring the bell with "what?\n".
// A handler that needs a text and got none asks for it on the last row.
void uDBGdo(const char* text, int key);

// Switches the debugger off: the prompt shows no function-key row, and the
// next switch-on starts at the main screen.
void debugger_off();
