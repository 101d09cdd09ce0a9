/*
 * Turns commented hex text into the bytes it describes. read_hex_fixture loads a file whole and
 * hands it to parse_hex_fixture, which works line by line and word by word, appending to one
 * growing string. Errors are thrown as WriterError with the word and its line number.
 */
#include "hex_fixture.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "file_image.h"

namespace foreign_writer {

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
}  // namespace

std::string parse_hex_fixture(const std::string& text) {
  std::string bytes;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    // Cut before the words are split, so a comment may touch a token: "41#x" still gives 0x41.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      const std::string where = " on line " + std::to_string(number);
      if (w[0] == '@') {
        std::size_t offset = 0;
        try {
          offset = std::stoul(w.substr(1), nullptr, 16);
        } catch (const std::exception&) {
          throw WriterError("bad offset " + w + where);
        }
        if (offset < bytes.size()) throw WriterError("offset " + w + " is behind the bytes given" + where);
        // "@10" after two bytes adds fourteen zeros; an offset equal to the current size adds
        // none.
        bytes.resize(offset, '\0');
        continue;
      }
      if (w.size() % 2) throw WriterError("odd hex " + w + where);
      // Pairs may be run together: "0a0B" gives two bytes.
      for (std::size_t i = 0; i < w.size(); i += 2) {
        const int hi = hex_digit(w[i]), lo = hex_digit(w[i + 1]);
        if (hi < 0 || lo < 0) throw WriterError("bad hex " + w + where);
        bytes += static_cast<char>(hi * 16 + lo);
      }
    }
  }
  return bytes;
}

std::string read_hex_fixture(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw WriterError("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return parse_hex_fixture(s.str());
}

}  // namespace foreign_writer
