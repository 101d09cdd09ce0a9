// qrtterm500 [terminal]: prints the terminal's termcap entry, every tab
// written as a backslash, a line end and a tab.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "termdef/termcap_entry.h"

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : std::getenv("TERM");
  if (name == nullptr || *name == '\0') {
    std::fputs("TERM variable is not set. Can not continue.\n", stderr);
    return 1;
  }
  termdef::TermcapEntry entry;
  termdef::LoadStatus st = entry.load(name);
  if (st != termdef::LoadStatus::kOk) {
    std::fputs(termdef::load_message(st), stderr);
    return 1;
  }
  std::string out;
  for (char c : entry.text()) {
    if (c == '\t') out += "\\\n\t";
    else out += c;
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
