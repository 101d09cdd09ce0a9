// The screen model of the session tests.
#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace qrt_test {

// Replays terminal output into a fixed grid of characters, so that a test can compare what a user
// would see. Bytes enter through feed, which stores printable ones at the cursor and gathers
// escape sequences until their final byte hands them to csi. The cursor and the parser state
// outlive a call, so a sequence may be split between two feeds.
ScreenModel::ScreenModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' ')) {}

// Blanks the half-open range from..to, clipped to the row's width; the cursor stays where it is. r
// must be a valid row.
void ScreenModel::erase(int r, int from, int to) {
  for (int c = std::max(0, from); c < std::min(cols_, to); ++c) cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = ' ';
}

void ScreenModel::line_feed() {
  // The column is kept. On the last row the top row is dropped instead, so the grid keeps its
  // height.
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(cols_), ' ');
}

void ScreenModel::put(char c) {
  // The wrap waits for the next character: after 80 characters in an 80-column row col_ is 80, and
  // nothing scrolls until the 81st.
  if (col_ >= cols_) {
    col_ = 0;
    line_feed();
  }
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = c;
  ++col_;
}

void ScreenModel::csi(char final, const std::vector<int>& p) {
  // A missing or zero parameter takes the default, so ESC [ H goes to 0,0 and ESC [ 5;10 H to row
  // 4, column 9.
  auto arg = [&](std::size_t i, int dflt) { return i < p.size() && p[i] > 0 ? p[i] : dflt; };
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(arg(1, 1) - 1, 0, cols_ - 1);
      break;
    case 'A': row_ = std::max(0, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + arg(0, 1)); break;
    case 'C': col_ = std::min(cols_ - 1, col_ + arg(0, 1)); break;
    case 'D': col_ = std::max(0, col_ - arg(0, 1)); break;
    case 'J': {
      int mode = p.empty() ? 0 : p[0];
      if (mode == 0) {
        erase(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, cols_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) erase(r, 0, cols_);
        erase(row_, 0, col_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r) erase(r, 0, cols_);
      }
      break;
    }
    case 'K': {
      int mode = p.empty() ? 0 : p[0];
      if (mode == 0) erase(row_, col_, cols_);
      else if (mode == 1) erase(row_, 0, col_ + 1);
      else erase(row_, 0, cols_);
      break;
    }
    default:
      break;  // attributes and the rest
  }
}

void ScreenModel::feed(std::string_view bytes) {
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (state_ == 1) {
      if (c == '[') {
        state_ = 2;
        params_.clear();
      } else {
        state_ = 0;
      }
      continue;
    }
    if (state_ == 2) {
      if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
        params_ += c;
        continue;
      }
      std::vector<int> p;
      std::size_t i = 0;
      // "5;10" gives 5 and 10. The <= lets a trailing ';' add a last 0; no parameters leave p
      // empty.
      while (i <= params_.size() && !params_.empty()) {
        std::size_t j = params_.find(';', i);
        std::string part = params_.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!part.empty() && part[0] == '?') part.erase(0, 1);
        p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        if (j == std::string::npos) break;
        i = j + 1;
      }
      csi(c, p);
      state_ = 0;
      continue;
    }
    switch (u) {
      case 0x1b: state_ = 1; break;
      case '\r': col_ = 0; break;
      case '\n': line_feed(); break;
      case '\b':
        if (col_ > 0) --col_;
        break;
      default:
        // The unsigned value lets bytes from 128 up through, each taking one cell.
        if (u >= 32 && u != 127) put(c);
        break;
    }
  }
}

std::string ScreenModel::row(int r) const {
  std::string s = cells_[static_cast<std::size_t>(r)];
  // In a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string ScreenModel::text() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows_; ++r) lines.push_back(row(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace qrt_test
