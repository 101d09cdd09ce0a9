// The word processor's message line and its spell check. The message line
// runs from its column to column 80 of its row (both counted from 1); it
// shows the insert or typeover mode and pages the words the host's
// "/usr/bin/spell" does not know.
#pragma once

#include <functional>
#include <string>

#include "packages/wpedit/wp_document.h"

class WpMessageLine {
 public:
  // position: column * 100 + row; none for 0, or for a row outside 1 to 25
  // or a column outside 1 to 80.
  explicit WpMessageLine(int position)
      : row_(position % 100), column_(position / 100),
        on_(row_ >= 1 && row_ <= 25 && column_ >= 1 && column_ <= 80) {}
  bool present() const { return on_; }
  // Blanks the line, then writes text (what fits up to column 80).
  void display(const std::string& text) const;
  void blank() const;

 private:
  int row_, column_;
  bool on_;
};

// The spell check of the document's text: written to a job-private file
// (made with uMKTEMP in BBTMP, or the current directory), checked by
// "/usr/bin/spell" started without a shell with its output in a second such
// file, and the unknown words paged on the message line; key reads a key.
// Both files are gone afterwards. The document is not changed.
void wp_spell(const WpDocument& document, const WpMessageLine& message, const std::function<int()>& key);
