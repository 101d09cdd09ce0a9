// The block-structure check a verbose save makes: block IFs, M47 loops and
// FOR loops that do not close, or closers without an opener. It reports and
// never stops the save.
#pragma once

#include <vector>

struct BlockReport {
  int message;  // 9780 to 9787
  int node;     // the line it is reported at
};

// The mismatches of the program, in the order they are found.
std::vector<BlockReport> block_structure_reports();
// Shows each report on the terminal: its message text with the line in
// place of the text's last character.
void uSave_check();
