// Readable names for value-parameterised tests whose cases are typed texts.
#pragma once

#include <cctype>
#include <string>

namespace qrt_test {

// A test-name form of text: letters and digits as they are, a blank as "_",
// other bytes spelled out; "Empty" for a text of nothing but a new line.
inline std::string name_of_text(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case ' ': out += "_"; break;
      case '\n': break;
      case '\r': out += "Return"; break;
      case '\f': out += "FormFeed"; break;
      case ',': out += "Comma"; break;
      case '-': out += "Minus"; break;
      case '+': out += "Plus"; break;
      case '.': out += "Point"; break;
      case '"': out += "Quote"; break;
      default: out += "X" + std::to_string(c); break;
    }
  }
  return out.empty() ? "Empty" : out;
}

}  // namespace qrt_test
