// Menus of the WINDOWS package: a heading, items and descriptions shown in
// one of the program's named windows, chosen with the cursor keys, by typing
// the start of an item, or with function keys given result values. A menu
// is a vertical list (one item a row, descriptions beside, a scroll marker
// on the frame) or a horizontal bar (items side by side).
//
// Lists of items and descriptions are counted strings (a length byte 1 to
// 255, the text) ended by a 0 byte; an item beginning "!" is shown without
// it and is never the current item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/window_routines.h"

// Empties the menu table (the window layer's start).
void uMinit();
// The handler of a menu routine's slot, nullptr for another slot.
WindowHandler menu_handler(int slot);
// The record of a name (the first 10 characters, case-blind), -1 when none.
int uMfind(const char* name);
// Help menus: a vertical menu of items in the window of the same name;
// -1 when it cannot be made, 0.
int uMhadd(const char* name, const uint8_t* items, int item_bytes);
// Runs a help menu from where it was left: the chosen item, 0 when none.
int uMhaction(const char* name);
int uMhdelete(const char* name);
// The texts of a list of counted strings (up to a 0 byte or the end); the
// bytes they took into *used when given.
std::vector<std::string> menu_list(const uint8_t* bytes, int n, int* used = nullptr);
// Writes every record to standard error.
void uMENUdbg();
