// The WINDOWS package's window and menu routines with the graphical client:
// each calls the facade operation of the same meaning (gui_mirror.h) with
// its name and arguments; the name table keeps the windows and the menu
// table only the names of the menus the client shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/window_routines.h"

// The client's handler of a window or menu routine's slot, nullptr where
// the terminal's handler serves the client too (WCREATE, WMAKE, WON, WOFF,
// GON, GOFF) or the slot is not a window or menu routine.
WindowHandler gui_window_handler(int slot);

// The window layer's start with the client: the protocol starts again and
// the screen is cleared.
int gui_window_start();
// Making a window: the client makes it, is told its style and, with flag
// 2, its title; the entry keeps the flags.
int gui_window_add(const char* name, int row, int col, int rows, int cols, int flags);
// The internal entry points (window_routines.h) with the client.
int gui_window_show(const char* name);
int gui_window_hide(const char* name);
int gui_window_remove(const char* name);
void gui_window_clear(int i);
void gui_window_stats(int i, int* rows, int* cols);
void gui_window_name(char* buf);
// Help menus with the client.
int gui_help_menu_add(const char* name, const std::vector<std::string>& items);
int gui_help_menu_action(const char* name);
int gui_help_menu_delete(const char* name);
