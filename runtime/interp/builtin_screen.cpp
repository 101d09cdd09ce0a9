// The built-in routines of the screen, the keyboard and the graphical
// client: SSTORE and SLOAD, RAWKBD, GET27BUF, the keystroke file, GUIX,
// HELP and HELP_SET.
//
// Screen image string (SSTORE writes it, SLOAD reads it back): byte 0 the
// area's first row, 1 its first column (from 0), 2 rows, 3 columns, 4 and 5
// the cursor's row and column at the time, 6 the graphical client's save
// number, 7 reserved, then two bytes a cell, row by row: the attribute and
// then the character, or the other way round when BBATTRIBORDER begins
// with "C". A string given to SLOAD comes from the program: its area,
// cursor and length are checked against the screen before any cell is put.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "interp/builtin_routines.h"
#include "interp/call_dispatch.h"
#include "interp/interp_state.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "screen/gui_protocol.h"
#include "screen/help_windows.h"
#include "screen/keyboard_map.h"
#include "screen/keystroke_file.h"
#include "screen/line_reader.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"
#include "screen/screen_state.h"
#include "screen/sm_record.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

namespace {

enum : int {
  kSstore = 6, kSload = 7, kHelp = 18, kHelpSet = 22, kRawKbd = 27, kGet27Buf = 34, kKbdRecord = 35,
  kKbdPlay = 36, kKbdClose = 37, kGuix = 43,
};

constexpr int kImageHeader = 8;
constexpr int kImageClientSave = 6;
// The client's raw commands that restore and save its screen.
constexpr int kClientScreenLoad = 140, kClientScreenStore = 141;
constexpr int kPathMax = 99;
constexpr int kHelpWordMax = 79;
constexpr int kStatusKbdFile = -10;

// The character comes first in a cell (BBATTRIBORDER "C...").
bool character_first() {
  const char* order = uGETenv("BBATTRIBORDER");
  return order && order[0] == 'C';
}

[[noreturn]] void refuse(int trace) {
  call_trace(trace);
  USRerror();
}

int image_size(int rows, int cols) { return kImageHeader + rows * cols * 2; }

// The client's screen save or restore under number, as "%d;".
void client_screen_command(int command, int number) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d;", number);
  TUI_extention(command, text, n);
}

// SSTORE image$ [, row, column, rows, columns].
void sstore() {
  int screen_rows = 0, screen_cols = 0;
  SM_GetCurrentScreenSize(&screen_rows, &screen_cols);
  int row = 0, col = 0, rows = screen_rows, cols = screen_cols;
  if (USRnarg() > 1) {
    row = USRnget(2) - 1;
    col = USRnget(3) - 1;
    rows = USRnget(4);
    cols = USRnget(5);
    if (row < 0 || col < 0 || rows < 0 || cols < 0 || row + rows > screen_rows || col + cols > screen_cols)
      refuse(kErrAreaOutsideScreen);
  }
  const int size = image_size(rows, cols);
  if (USRsout(1) < size) refuse(kErrStringSizeWrong);
  uCONflush();
  int cursor_row = 0, cursor_col = 0;
  SM_GetCursorPosition(&cursor_row, &cursor_col);
  std::vector<unsigned char> image(static_cast<std::size_t>(size), 0);
  image[0] = static_cast<unsigned char>(row);
  image[1] = static_cast<unsigned char>(col);
  image[2] = static_cast<unsigned char>(rows);
  image[3] = static_cast<unsigned char>(cols);
  image[4] = static_cast<unsigned char>(cursor_row);
  image[5] = static_cast<unsigned char>(cursor_col);
  const bool char_first = character_first();
  unsigned char* cell = image.data() + kImageHeader;
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c, cell += 2) {
      const auto ch = static_cast<unsigned char>(SM_GetChar(r, c));
      // The screen record's mark is the screen memory's own, not the cell's.
      const auto attr = static_cast<unsigned char>(SM_GetAttr(r, c) & ~kAttrRecorded);
      cell[0] = char_first ? ch : attr;
      cell[1] = char_first ? attr : ch;
    }
  if (uGUI) {
    // The client saves its own copy under the next number.
    const int number = interp_state.gui_save_count++;
    image[kImageClientSave] = static_cast<unsigned char>(number);
    client_screen_command(kClientScreenStore, number);
  }
  builtin_put_string(1, image.data(), size);
}

// SLOAD image$.
void sload() {
  const int length = USRalen(1);
  if (length < kImageHeader) refuse(kErrStringSizeWrong);
  std::vector<unsigned char> image(static_cast<std::size_t>(length));
  std::copy_n(reinterpret_cast<const unsigned char*>(USRaddr(1)), length, image.data());
  int screen_rows = 0, screen_cols = 0;
  SM_GetCurrentScreenSize(&screen_rows, &screen_cols);
  const int row = image[0], col = image[1], rows = image[2], cols = image[3];
  if (row + rows > screen_rows || col + cols > screen_cols || image[4] >= screen_rows || image[5] >= screen_cols)
    refuse(kErrAreaOutsideScreen);
  if (length < image_size(rows, cols)) refuse(kErrStringSizeWrong);
  const bool roll = SM_GetRoll() != 0;
  SM_RollOff();
  const bool char_first = character_first();
  // With the window engine drawing the terminal, the windows under each cell
  // (the base display among them) take it too, so that a later repaint
  // shows the loaded screen.
  const bool windows_on = !uNOWIN && !uGUI && !uCFWeb;
  const unsigned char* cell = image.data() + kImageHeader;
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c, cell += 2) {
      const int ch = char_first ? cell[0] : cell[1], attr = char_first ? cell[1] : cell[0];
      SMchange(r, c, ch, attr);
      if (windows_on) uWupdate(r, c, ch, attr);
    }
  if (roll) SM_RollOn();
  // The base display on top takes the cursor as its own; over another window
  // only the terminal's cursor moves.
  if (!windows_on || W2_IsBaseTop()) uCUP(image[4] + 1, image[5] + 1);
  else uHWcup(image[4], image[5]);
  SM_FlushBuffer();
  if (uGUI) client_screen_command(kClientScreenLoad, image[kImageClientSave]);
}

// HELP [item$ [, subitem$]]: help for the item and sub-item.
void help() {
  const std::string item = USRnarg() >= 1 ? builtin_string(1, kHelpWordMax) : std::string();
  const std::string subitem = USRnarg() >= 2 ? builtin_string(2, kHelpWordMax) : std::string();
  USER_Help(item.c_str(), subitem.c_str());
}

// HELP_SET [major$ [, minor$]]: the context words of later requests.
void help_set() {
  const std::string major = USRnarg() >= 1 ? builtin_string(1, kHelpWordMax) : std::string();
  const std::string minor = USRnarg() >= 2 ? builtin_string(2, kHelpWordMax) : std::string();
  std::snprintf(interp_state.help_major, sizeof interp_state.help_major, "%s", major.c_str());
  std::snprintf(interp_state.help_minor, sizeof interp_state.help_minor, "%s", minor.c_str());
  USER_HelpSet(major.c_str(), minor.c_str());
}

void raw_keyboard() { uKBset_rawkbd(USRnget(1) != 0 ? 1 : 0); }

// GET27BUF text$.
void get27buf() {
  const std::string text = u27text();
  builtin_put_string(1, text.data(), static_cast<int>(text.size()));
}

void kbd_record() { builtin_status(2, uOpen_kbd_record(builtin_string(1, kPathMax).c_str()) == 0 ? 0 : kStatusKbdFile); }
void kbd_play() { builtin_status(2, uOpen_kbd_play(builtin_string(1, kPathMax).c_str()) == 0 ? 0 : kStatusKbdFile); }
void kbd_close() { uClose_kbd_file(); }

// GUIX command, text$ [, status]: the text as the client's raw command;
// 12 without a client.
void guix() {
  const std::string text = builtin_string(2, kGuiSlot);
  builtin_status(3, TUI_extention(USRnget(1), text.data(), static_cast<int>(text.size())));
}

}  // namespace

void builtin_screen_routines(BuiltinRoutine* t) {
  t[kSstore] = sstore;
  t[kSload] = sload;
  t[kHelp] = help;
  t[kHelpSet] = help_set;
  t[kRawKbd] = raw_keyboard;
  t[kGet27Buf] = get27buf;
  t[kKbdRecord] = kbd_record;
  t[kKbdPlay] = kbd_play;
  t[kKbdClose] = kbd_close;
  t[kGuix] = guix;
}
