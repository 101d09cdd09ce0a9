// The call package "$WPEDIT": CALL "$WPEDIT", st, param$, text$ edits the
// text held in text$ (its whole dimensioned size is the text area) in a
// window of the screen, or only shows it, and leaves a status in st.
//
// param$ holds 14 words of 4 bytes, big-endian, read before the edit and
// written back after it (the WpWord names); st is 0, 64 (more than 5120
// lines, or a line of 256 characters while reflowing), 65 (no memory) or 66
// (bad parameters: nothing is shown). Anything but a numeric variable and
// two whole string variables is run-time error 63.
#pragma once

#include <cstdint>
#include <string>

enum WpWord : int {
  kWpMessage = 2,      // column * 100 + row of the message line (from 1), 0 none
  kWpLength = 3,       // out: the saved length, else the text area's size
  kWpFirstColumn = 4,  // the window, in screen columns and rows from 0
  kWpLastColumn = 5,
  kWpFirstRow = 6,
  kWpLastRow = 7,
  kWpStart = 8,        // the cursor's first character position, from 1 (0: the start)
  kWpFlags = 9,        // 0x80: show the text only
  kWpSaved = 10,       // out: 2, or 1 once the text was saved
  kWpTabSize = 11,
  kWpExitKey = 12,     // out: the code of the key that ended the edit
  kWpWords = 14,
};

constexpr int kWpNoMemory = 65;
constexpr int kWpBadParameters = 66;

// Registers "$WPEDIT" with its one routine; when that fails the process
// ends with exit status 1 after a message on standard error.
int uWPedit_init();
// The dispatcher.
void uWP_qrb();

// The edit itself: text (the area's content up to its first NUL) in an area
// of capacity bytes, with the parameter words. When the text was saved,
// saved holds what the area is to hold; the words are updated.
int xwpedit(const std::string& text, int32_t capacity, int32_t (&words)[kWpWords], std::string* saved);
