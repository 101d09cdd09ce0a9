// Menus: the menu table, its routines and the session that runs a menu.
#include "screen/menus.h"

void uMinit() {}

WindowHandler menu_handler(int) { return nullptr; }
