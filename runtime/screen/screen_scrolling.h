// Scrolling, roll mode, scroll regions and erasing on the screen manager.
// Each operation sends the terminal's sequence when it has one and keeps the
// screen memory equal to what the terminal shows; a missing sequence makes
// it a memory-only operation, except scrolling down, which repaints.
#pragma once

// Scrolls the region up one line; with send and a scroll-up sequence the
// cursor goes to the region's bottom row and the sequence is sent.
void SM_ScrollUp(int send);
void SM_ScrollDown();
// Memory only (the caller sends the terminal's sequences).
void SM_insert_line();
void SM_delete_line();

// Roll on: the screen scrolls at the bottom; off: lines wrap to the top.
void SM_RollOn();
void SM_RollOff();
int SM_GetRoll();

// Rows top to bottom scroll alone: 0, or -1 when the terminal has no
// scroll-region form (or the rows are not on the screen).
int SM_SetScrollRegion(int top, int bottom);

// Whole screen, terminal and memory; cursor home, attribute 0.
void SM_EraseDisplay();
// Memory only.
void SM_EraseDisplayMem();
// The terminal only: home, erase, home.
void SM_HW_CLS();
// From the terminal's cursor to the end of its line, or of the screen.
void SM_EraseToEndOfLine();
void SM_EraseToEndOfScreen();

// Answers of a terminal without these capabilities.
int SM_EraseSquare(int r1, int c1, int r2, int c2, int attr);
int SM_ScrollAreaUp(int r1, int c1, int r2, int c2, int attr);
void SM_GetPalette(unsigned char* palette);
