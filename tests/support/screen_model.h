// A model of a 24 x 80 character screen fed with terminal output: cursor
// addressing ESC [ row ; col H, the erase sequences ESC [ J and ESC [ K,
// cursor moves, CR, LF, BS; attributes and other sequences are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qrt_test {

class ScreenModel {
 public:
  ScreenModel(int rows = 24, int cols = 80);
  void feed(std::string_view bytes);
  // Row r (0-based) without its trailing blanks.
  std::string row(int r) const;
  // Every row, joined by new lines, trailing empty rows dropped.
  std::string text() const;
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

 private:
  void put(char c);
  void line_feed();
  void csi(char final, const std::vector<int>& params);
  void erase(int r, int from, int to);

  int rows_, cols_;
  std::vector<std::string> cells_;
  int row_ = 0, col_ = 0;
  // Escape parser state: 0 text, 1 after ESC, 2 inside ESC [.
  int state_ = 0;
  std::string params_;
};

}  // namespace qrt_test
