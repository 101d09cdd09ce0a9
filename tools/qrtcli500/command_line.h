// The command line of the emulator: normalising a typed line, splitting it
// into command word, switches and arguments, the command and switch tables
// with their abbreviations, and the conversion of path names between the
// old host's form and this one's.
#pragma once

#include <string>
#include <vector>

namespace aoscli {

enum class Command { kNone, kCopy, kCreate, kDelete, kDirectory, kBye, kFilestatus, kMove, kRename,
                     kType, kHelp };
enum Switch : unsigned { kSwA = 1, kSwB = 2, kSwC = 4, kSwD = 8, kSwV = 16, kSwDirectory = 32,
                         kSwLink = 64, kSwAssortment = 128, kSwSort = 256 };

struct ParsedLine {
  std::string normalised;
  std::string word;
  std::vector<std::string> switches;
  std::vector<std::string> args;
};

std::string normalise(const std::string& line);
ParsedLine parse(const std::string& line);

// The command a word names (kNone when none), its allowed switches and the
// least and most arguments it takes.
struct CommandInfo {
  Command command;
  unsigned allowed;
  int min_args, max_args;
};
CommandInfo lookup_command(const std::string& word);
// The switch a word names among the allowed ones, 0 when none.
unsigned lookup_switch(const std::string& word, unsigned allowed);

std::string aostoux(const std::string& path);
std::string uxtoaos(const std::string& path);

}  // namespace aoscli
