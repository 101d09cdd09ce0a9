// Console output of a test caught in a text: the console writes to it from
// construction to destruction instead of to standard output.
#pragma once

#include <cstddef>
#include <string>

#include "base/console.h"

namespace qrt_test {

class ConsoleCapture {
 public:
  ConsoleCapture() {
    text().clear();
    console_attach(&kScreen);
  }
  ~ConsoleCapture() { console_attach(nullptr); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  // What was written since construction or the last clear; a bell is "\a".
  static std::string& text() {
    static std::string shown;
    return shown;
  }

 private:
  static constexpr ConsoleScreen kScreen = {
      [] { text() += '\a'; },
      [] { text() += '\n'; },
      [](int c) { text() += static_cast<char>(c); },
      [](const char* t, int n) { text().append(t, static_cast<std::size_t>(n)); },
      [] {},
      [] {},
  };
};

}  // namespace qrt_test
