// Hand-made files written as commented hex: pairs of hex digits are bytes,
// "@" and a hex offset fills with zero bytes up to that offset, and "#"
// starts a comment that runs to the end of the line.
#pragma once

#include <string>

namespace foreign_writer {

// The bytes of a fixture text; throws WriterError on a bad token or an
// offset behind the bytes already given.
std::string parse_hex_fixture(const std::string& text);
// The same for a fixture file.
std::string read_hex_fixture(const std::string& path);

}  // namespace foreign_writer
