// qrtterm500 [terminal]: prints the terminal's termcap entry, every tab
// written as a backslash, a line end and a tab.
#include <cstdio>
#include <string>

#include "termdef/termcap_entry.h"

int main(int argc, char** argv) {
  termdef::TermcapEntry entry;
  if (termdef::load_asked_entry(argc, argv, entry) == nullptr) return 1;
  std::string out;
  for (char c : entry.text()) {
    if (c == '\t') out += "\\\n\t";
    else out += c;
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
