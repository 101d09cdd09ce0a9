// The monitor in window mode: the welcome window with the status screen,
// the drop-down main menu, and the windows the actions show. Set up once
// after the command line when -w was given and BBTERM names a readable
// terminal definition.
#pragma once

#include <string>
#include <vector>

// The texts of the status screen, each at its row and column of the welcome
// window.
struct StatusText {
  int row, col;
  std::string text;
};

// Window mode on: 0, 1 when BBTERM is not set (text mode stays), -1 when
// the terminal definition cannot be read.
int w2_init();
// True once window mode is on.
bool window_mode();
// Restores the terminal (at every exit in window mode).
void w2_fini();

// Shows the status texts in the welcome window, runs the main menu over
// the rows (key letter, text) and hides the window again; the chosen row
// index, or -1 for an escape.
int w2_main_menu(const std::vector<StatusText>& status,
                 const std::vector<std::pair<char, std::string>>& rows);
