// The monitor's reports and choices in window mode: the three tables side
// by side with the report bar, the full-screen table browser through which
// the report and the job and lock actions choose an entry, the swap-stack
// display, and the confirmation window.
#pragma once

#include <string>
#include <vector>

#include "common/removal.h"

constexpr int kTableLocks = 1;
constexpr int kTableJobs = 2;
constexpr int kTableFiles = 3;

// Makes the report, browser and confirmation windows (once, at set-up).
void w2_report_windows();
// The window-mode R report.
void w2_report();
// The browser of one table: the chosen entry (0-based), or -1 when the user
// quits or abandons; with confirm, ACCEPT asks first.
int w2_choose(int kind, bool confirm);
// 1 yes, 2 abandon, 0 no.
int w2_are_you_sure();
// Shows texts (row, column, text) in the error window until a key comes;
// the key.
struct WindowText {
  int row, col;
  std::string text;
};
int w2_show_error(const std::vector<WindowText>& texts);
// The error window as the removal steps write into it.
RemovalWindow& w2_error_window();
// A fatal report in the error window, its key prompt at row 13, column 15;
// after a key window mode ends.
void w2_fatal(const std::vector<std::string>& lines);
// The semaphore report: the mode line, the heading and one line a
// semaphore, until a key comes.
void w2_semaphores(const std::vector<std::string>& lines);
// The library report: the lines from row 1 of the library window, a page
// at a time with "Hit any key to continue ..", then the window hidden.
void w2_library(const std::vector<std::string>& lines);
