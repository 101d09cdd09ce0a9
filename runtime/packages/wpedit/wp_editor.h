// The word processor's edit of a document in a window of the screen: it
// draws the window, reads keys (the keyboard layer's codes; RS, byte 30,
// and Home, code 8, start two-key commands), changes the document and
// reflows it, and ends with the key that ended the edit.
#pragma once

#include "packages/wpedit/wp_document.h"
#include "packages/wpedit/wp_spell.h"

// Screen rows and columns counted from 0, each range inclusive.
struct WpWindow {
  int first_row, last_row, first_column, last_column;
  int width() const { return last_column - first_column + 1; }
  int rows() const { return last_row - first_row + 1; }
};

struct WpResult {
  int status;    // 0, or kWpTooLarge
  int exit_key;  // the code of the key that ended the edit
  bool saved;    // the text is to be stored back
};

// Exit keys of saving (RS w) and of leaving without (RS q).
constexpr int kWpSaveKey = 247;
constexpr int kWpQuitKey = 241;

class WpEditor {
 public:
  // limit: the most characters the text may grow to; exit_key: the
  // terminal definition's word-processor exit key (0 none).
  WpEditor(WpDocument& document, const WpWindow& window, const WpMessageLine& message, long limit, int exit_key);

  // Shows the page (a multiple of the window's rows) that holds the
  // cursor's line; every row is written out to the window's right edge.
  void draw();
  // Reads keys until one ends the edit.
  WpResult edit();

 private:
  enum class Action;
  struct Command;
  int key() const;
  Command decode(int k) const;
  Command plain(int k) const;
  Command after_rs(int c) const;
  bool typeable(int c) const;
  WpPosition word_right(WpPosition p, bool deleting) const;
  WpPosition word_left(WpPosition p, bool deleting) const;
  WpPosition word_start(WpPosition p) const;
  void vertical(int line);
  void show_rows();
  void show_row(int r);
  void place_cursor() const;
  void show_mode() const;

  WpDocument& doc_;
  WpWindow window_;
  const WpMessageLine& message_;
  long limit_;
  int exit_key_;
  int top_ = 0;      // the document line in the window's first row
  int goal_ = -1;    // the column a run of vertical moves keeps, -1 outside one
  // What each window row shows now; its length is what a shorter line must
  // blank out. A row not yet drawn holds the window's width of NULs.
  std::string shown_[25];
};

// Insert mode (on at the job's start) or typeover, kept from edit to edit.
bool& wp_insert_mode();
