// Menus of the WINDOWS package: a heading, items and descriptions shown in
// one of the program's named windows, chosen with the cursor keys, by typing
// the start of an item, or with function keys given result values.
#pragma once

#include "screen/window_routines.h"

// Empties the menu table (the window layer's start).
void uMinit();
// The handler of a menu routine's slot, nullptr for another slot.
WindowHandler menu_handler(int slot);
