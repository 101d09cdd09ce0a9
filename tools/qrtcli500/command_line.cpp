/*
 * Splits typed lines into words and translates names between two path notations. A line passes
 * through normalise, which reduces blanks and commas to single separators, and parse cuts the
 * result into command word, switches and arguments. The two lookups then match abbreviations
 * against the tables, where a command's allowed bits decide which switch names are considered. No
 * function here keeps state between calls.
 */
#include "qrtcli500/command_line.h"

#include <cctype>
#include <cstring>

namespace aoscli {
namespace {

// parse drops switches and arguments beyond these limits without a message.
constexpr std::size_t kMaxSwitches = 20, kMaxArgs = 100;
// Lies above kMaxArgs, so a command with this maximum accepts as many arguments as parse can
// deliver.
constexpr int kAny = 1000;

bool blank(char c) { return c == ' ' || c == '\t'; }

// A word names an entry when it is at least the entry's shortest form and at
// most its full name long, and agrees with the name's beginning in any case.
bool abbreviates(const std::string& word, const char* name, std::size_t minimum) {
  std::size_t n = std::strlen(name);
  if (word.size() < minimum || word.size() > n) return false;
  // Only the typed word is raised to upper case, so table names must be written in capitals.
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != name[i]) return false;
  return true;
}

struct CommandEntry {
  const char* name;
  std::size_t minimum;
  CommandInfo info;
};
// The number after each name is its shortest accepted form: DEL names DELETE, while DE names
// nothing. The first matching entry wins, so the minimums must keep names with a common beginning
// apart.
const CommandEntry kCommands[] = {
    {"COPY", 3, {Command::kCopy, kSwA | kSwB | kSwD | kSwV, 2, kAny}},
    {"CREATE", 2, {Command::kCreate, kSwDirectory | kSwLink, 1, 2}},
    {"DELETE", 3, {Command::kDelete, kSwC | kSwV, 1, kAny}},
    {"DIRECTORY", 3, {Command::kDirectory, 0, 0, 1}},
    {"BYE", 2, {Command::kBye, 0, 0, kAny}},
    {"FILESTATUS", 1, {Command::kFilestatus, kSwAssortment | kSwSort, 0, kAny}},
    {"MOVE", 3, {Command::kMove, kSwD | kSwV, 1, kAny}},
    {"RENAME", 3, {Command::kRename, 0, 2, 2}},
    {"TYPE", 2, {Command::kType, 0, 1, kAny}},
    {"?", 1, {Command::kHelp, 0, 0, kAny}},
};

struct SwitchEntry {
  const char* name;
  std::size_t minimum;
  unsigned bit;
};
const SwitchEntry kSwitches[] = {
    {"A", 1, kSwA}, {"B", 1, kSwB}, {"C", 1, kSwC}, {"D", 1, kSwD}, {"V", 1, kSwV},
    {"DIRECTORY", 2, kSwDirectory}, {"LINK", 2, kSwLink}, {"ASSORTMENT", 2, kSwAssortment},
    {"SORT", 1, kSwSort},
};

}  // namespace

// Quotes stay in the result, since parse removes them later. Example: "COPY  A , B" is first cut
// to "COPY A , B" and then becomes "COPY,A,B", because a blank beside a comma is dropped.
std::string normalise(const std::string& line) {
  std::size_t start = 0, end = line.size();
  while (start < end && blank(line[start])) ++start;
  while (end > start && (blank(line[end - 1]) || line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  // Runs of blanks outside quotes are cut to their first character ...
  std::string cut;
  bool quoted = false;
  for (std::size_t i = start; i < end; ++i) {
    char c = line[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && blank(c) && !cut.empty() && blank(cut.back())) continue;
    cut += c;
  }
  // ... and each then separates arguments as a "," does.
  std::string out;
  quoted = false;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    char c = cut[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && blank(c)) {
      if ((i + 1 < cut.size() && cut[i + 1] == ',') || (!out.empty() && out.back() == ',')) continue;
      c = ',';
    }
    out += c;
  }
  return out;
}

// Switches are taken only directly after the word: "DELETE/V X" gives switch V and argument X, but
// in "DELETE /V X" the blank has become a comma and "/V" is an argument.
ParsedLine parse(const std::string& line) {
  ParsedLine p;
  p.normalised = normalise(line);
  const std::string& s = p.normalised;
  std::size_t i = s.find_first_of(",/");
  p.word = s.substr(0, i);
  while (i != std::string::npos && s[i] == '/') {
    std::size_t j = s.find_first_of(",/", i + 1);
    if (p.switches.size() < kMaxSwitches) p.switches.push_back(s.substr(i + 1, j == std::string::npos ? j : j - i - 1));
    i = j;
  }
  while (i != std::string::npos) {
    std::size_t j = s.find(',', i + 1);
    std::string a = s.substr(i + 1, j == std::string::npos ? j : j - i - 1);
    std::string unquoted;
    for (char c : a)
      if (c != '"') unquoted += c;
    if (p.args.size() < kMaxArgs) p.args.push_back(unquoted);
    i = j;
  }
  return p;
}

CommandInfo lookup_command(const std::string& word) {
  for (const CommandEntry& e : kCommands)
    if (abbreviates(word, e.name, e.minimum)) return e.info;
  return {Command::kNone, 0, 0, 0};
}

unsigned lookup_switch(const std::string& word, unsigned allowed) {
  for (const SwitchEntry& e : kSwitches)
    if ((allowed & e.bit) && abbreviates(word, e.name, e.minimum)) return e.bit;
  return 0;
}

// Each input character is converted once, so the '*' made from '+' is not turned into '?' as well.
// Example: "^DIR:A+" becomes "../DIR/A*".
std::string aostoux(const std::string& path) {
  std::string out;
  for (char c : path) {
    switch (c) {
      case '^': out += "../"; break;
      case ':': out += '/'; break;
      case '+': out += '*'; break;
      case '*': out += '?'; break;
      default: out += c;
    }
  }
  return out;
}

// Not the full inverse of aostoux: only slashes change, so "../A" becomes "..:A".
std::string uxtoaos(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = ':';
  return out;
}

}  // namespace aoscli
