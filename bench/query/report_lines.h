// The detail lines of a query benchmark's report file, compared with the
// hand-written program's.
#pragma once

#include <fstream>
#include <string>

// Of QSQL's report (paged) the lines between each page's dashes and the next
// page or the count line; of the hand-written one all but count lines.
inline std::string lines_of(const std::string& path, bool paged) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  bool on = !paged;
  for (std::string l; std::getline(in, l);) {
    if (paged && !l.empty() && l[0] == '\f') on = false;
    if (paged && l.rfind("-----", 0) == 0) {
      on = true;
      continue;
    }
    if (on && l.find("count") == std::string::npos) out += l + "\n";
  }
  return out;
}
