// Writes a terminal definition file from a termcap entry: the header, the
// screen attribute lines and the keyboard lines, in the fixed columns the
// hand-written files use. Missing capabilities are reported as warnings and
// their lines left out.
#pragma once

#include <string>

#include "termdef/termcap_entry.h"

struct TdfOutput {
  std::string text;      // the definition file
  std::string warnings;  // one line a missing capability
};

TdfOutput write_tdf(const std::string& name, const termdef::TermcapEntry& entry);

// Cursor addressing decoded from a cm string (padding already dropped).
struct CursorAddress {
  std::string prefix, infix, suffix;
  bool binary = false;
  bool col_row = false;
  int rowoffset = -1, coloffset = -1;
};
CursorAddress decode_cursor_address(const std::string& cm);
