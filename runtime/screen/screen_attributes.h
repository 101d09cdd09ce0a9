// The screen manager's current display attribute and the terminal's
// graphics character set. A change sends the one sequence of the wanted
// combination when the terminal has it, else the end sequences of the
// attributes switched off and then the start sequences of those switched on.
#pragma once

// Makes attribute a current (bits 1 reverse, 2 underscore, 4 blink, 8 dim,
// 128 graphics), sending what the change needs.
void SM_ChangeAttribute(int attribute);
// -1 before the first change.
int SM_GetCurrentAttribute();
// Sends the start (start 1) or end sequence of single-attribute slot 0
// blink, 1 dim, 2 reverse, 3 underscore.
void SM_PrintAttribute(int slot, int start);

// The character sent for box-character code ch (0 to 11).
int sm_box_char(int ch);
int SMhasWyseBox();
// Full address to (row, col), then the Wyse box sequence as characters.
void SMdisplay_wysebox(int row, int col);
