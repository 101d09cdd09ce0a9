// The texts the demo installation gives messages, read from its message text
// file, so that session tests can recognise a reported error.
#pragma once

#include <cctype>
#include <fstream>
#include <string>

namespace qrt_test {

// The text of message n, or "" when the installation has none.
inline std::string message_text(int n) {
  std::ifstream in(std::string(QRT_DEMO_DIR) + "/qrterm");
  const std::string prefix = std::to_string(n) + " ";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return "";
}

// True when out reports error n: by its text, or by its number where the
// message files have no text for it.
inline bool reports(const std::string& out, int n) {
  const std::string text = message_text(n);
  if (!text.empty()) return out.find(text) != std::string::npos;
  const std::string code = " " + std::to_string(n);
  for (std::size_t at = out.find(code); at != std::string::npos; at = out.find(code, at + 1)) {
    const std::size_t end = at + code.size();
    if (end == out.size() || !std::isdigit(static_cast<unsigned char>(out[end]))) return true;
  }
  return false;
}

}  // namespace qrt_test
