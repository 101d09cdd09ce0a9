// Build-time generator of the message files and of the numbered errors'
// names, from share/messages.txt:
//   mkmsgfiles <messages.txt> <numbered file> <text file>
//   mkmsgfiles --header <messages.txt> <header>
// The numbered file holds a 64-byte record for every number up to 9000
// (record n at n * 64, host error -k at record 256 + k), each text in the
// string-literal form ("<n>" for "<" and for bytes outside printable ASCII),
// NUL-padded. The text file holds every message as "number text" lines. A
// number whose text is "-" has neither. The header gives every number its
// name as a constant, and lists them all in kErrorNumbers; it is rewritten
// only when its contents change, so a new text alone rebuilds nothing that
// includes it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long kRecord = 64;
constexpr long kNumberedMax = 9000;
constexpr long kHostBase = 256;
// The text of a number that has a name and no message.
const std::string kNoText = "-";

struct Message {
  long number;
  std::string name;
  std::string text;  // kNoText for a name alone
};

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

long record_of(long n) { return n < 0 ? kHostBase - n : n; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// A name is "kErr" and a capital, then letters and digits.
bool good_name(const std::string& name) {
  if (name.size() < 5 || name.compare(0, 4, "kErr") != 0 || !std::isupper(static_cast<unsigned char>(name[4])))
    return false;
  for (unsigned char c : name)
    if (!std::isalnum(c)) return false;
  return true;
}

// Reads the source; false (after a message naming the line) when it is bad.
bool read_messages(const char* path, std::vector<Message>& out) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "mkmsgfiles: cannot read " << path << "\n";
    return false;
  }
  std::set<long> numbers, records;
  std::set<std::string> names;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#' || line[0] == ':') continue;
    auto bad = [&](const char* why) {
      std::cerr << path << ":" << line_no << ": " << why << "\n";
      return false;
    };
    char* end = nullptr;
    const long n = std::strtol(line.c_str(), &end, 10);
    std::size_t at = static_cast<std::size_t>(end - line.c_str());
    if (at == 0 || at >= line.size() || !blank(line[at])) return bad("expected a number, a name and a text");
    while (at < line.size() && blank(line[at])) ++at;
    const std::size_t name_at = at;
    while (at < line.size() && !blank(line[at])) ++at;
    const std::string name = line.substr(name_at, at - name_at);
    if (!good_name(name)) return bad("expected a name of the form kErrName after the number");
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) return bad("expected a text, or \"-\" for none, after the name");
    if (!numbers.insert(n).second) return bad("number given twice");
    if (!names.insert(name).second) return bad("name given twice");
    Message m{n, name, line.substr(at)};
    if (m.text != kNoText && n <= kNumberedMax) {
      if (static_cast<long>(encode(m.text).size()) > kRecord) return bad("text longer than one record");
      if (!records.insert(record_of(n)).second) return bad("record of the numbered file used twice");
    }
    out.push_back(m);
  }
  return true;
}

int write_message_files(const std::vector<Message>& messages, const char* numbered_path, const char* text_path) {
  std::map<long, std::string> records;
  std::ofstream text(text_path, std::ios::binary | std::ios::trunc);
  for (const Message& m : messages) {
    if (m.text == kNoText) continue;
    text << m.number << " " << m.text << "\n";
    if (m.number > kNumberedMax) continue;
    records[record_of(m.number)] = encode(m.text);
  }
  long last = records.empty() ? -1 : records.rbegin()->first;
  std::string file(static_cast<std::size_t>((last + 1) * kRecord), '\0');
  for (const auto& [record, enc] : records) file.replace(static_cast<std::size_t>(record * kRecord), enc.size(), enc);
  std::ofstream numbered(numbered_path, std::ios::binary | std::ios::trunc);
  numbered.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!numbered || !text) {
    std::cerr << "mkmsgfiles: write failed\n";
    return 1;
  }
  return 0;
}

int write_header(const std::vector<Message>& messages, const char* header_path) {
  std::ostringstream h;
  h << "// Generated from share/messages.txt by mkmsgfiles: edit that file, not this one.\n"
    << "// The system's numbered errors by name: run-time and syntax errors, fatal\n"
    << "// codes, and host errors (negative); their texts are in that file.\n"
    << "#pragma once\n\n";
  for (const Message& m : messages) h << "constexpr int " << m.name << " = " << m.number << ";\n";
  h << "\n// Every number above, in the order of the source.\n"
    << "inline constexpr int kErrorNumbers[] = {\n";
  for (const Message& m : messages) h << "    " << m.name << ",\n";
  h << "};\n";
  const std::string contents = h.str();
  {
    std::ifstream old(header_path, std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), {}) == contents) return 0;
  }
  std::ofstream out(header_path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) {
    std::cerr << "mkmsgfiles: cannot write " << header_path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool header = argc == 4 && std::string(argv[1]) == "--header";
  if (argc != 4) {
    std::cerr << "usage: mkmsgfiles messages.txt numbered-file text-file\n"
                 "       mkmsgfiles --header messages.txt header\n";
    return 2;
  }
  const char* source = header ? argv[2] : argv[1];
  std::vector<Message> messages;
  if (!read_messages(source, messages)) return 1;
  return header ? write_header(messages, argv[3]) : write_message_files(messages, argv[2], argv[3]);
}
