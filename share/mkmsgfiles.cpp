// Build-time generator of the two message files from share/messages.txt:
//   mkmsgfiles <messages.txt> <numbered file> <text file>
// The numbered file holds a 64-byte record for every number up to 9000
// (record n at n * 64, host error -k at record 256 + k), each text in the
// string-literal form ("<n>" for "<" and for bytes outside printable ASCII),
// NUL-padded. The text file holds every message as "number text" lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr long kRecord = 64;
constexpr long kNumberedMax = 9000;
constexpr long kHostBase = 256;

std::string encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '<' || c < 32 || c > 126)
      out += "<" + std::to_string(static_cast<int>(c)) + ">";
    else
      out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mkmsgfiles messages.txt numbered-file text-file\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mkmsgfiles: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<long, std::string> records;
  std::ofstream text(argv[3], std::ios::binary | std::ios::trunc);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#' || line[0] == ':') {
      continue;
    }
    char* end = nullptr;
    long n = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || (*end != ' ' && *end != '\t')) {
      std::cerr << argv[1] << ":" << line_no << ": expected a number and a text\n";
      return 1;
    }
    std::string body(end + 1);
    text << n << " " << body << "\n";
    if (n > kNumberedMax) continue;
    long record = n < 0 ? kHostBase - n : n;
    std::string enc = encode(body);
    if (static_cast<long>(enc.size()) > kRecord) {
      std::cerr << argv[1] << ":" << line_no << ": text longer than one record\n";
      return 1;
    }
    if (records.count(record)) {
      std::cerr << argv[1] << ":" << line_no << ": number given twice\n";
      return 1;
    }
    records[record] = enc;
  }
  long last = records.empty() ? -1 : records.rbegin()->first;
  std::string file(static_cast<std::size_t>((last + 1) * kRecord), '\0');
  for (const auto& [record, enc] : records) file.replace(static_cast<std::size_t>(record * kRecord), enc.size(), enc);
  std::ofstream numbered(argv[2], std::ios::binary | std::ios::trunc);
  numbered.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!numbered || !text) {
    std::cerr << "mkmsgfiles: write failed\n";
    return 1;
  }
  return 0;
}
