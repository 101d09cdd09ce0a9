// The capability setters: each replaces one field of the capability record.
#include "screen/sm_setters.h"

#include "base/base_state.h"
#include "base/string_utils.h"

#include <cstring>

namespace {

SMTermCaps& caps() { return sm_rec.caps; }

// A null pointer clears the field just as an empty string does. The bytes are copied up to the
// first 0, so the caller may pass a temporary.
void take(std::string& field, const char* s) { field = s ? s : ""; }

// The format begins with word in lower or in upper case.
bool begins(const char* s, const char* lower, const char* upper) {
  // The length of lower serves both comparisons, so the two spellings must be equally long. Mixed
  // case such as "Ampex" matches neither.
  std::size_t n = std::strlen(lower);
  return std::strncmp(s, lower, n) == 0 || std::strncmp(s, upper, n) == 0;
}

}  // namespace

void SMset_cuf(const char* s) { take(caps().cuf, s); }
void SMset_cub(const char* s) { take(caps().cub, s); }
void SMset_cuu(const char* s) { take(caps().cuu, s); }
void SMset_cud(const char* s) { take(caps().cud, s); }
void SMset_bol(const char* s) { take(caps().bol, s); }
void SMset_nextline(const char* s) { take(caps().nextline, s); }
void SMset_ersc(const char* s) { take(caps().ersc, s); }
void SMset_eeol(const char* s) { take(caps().eeol, s); }
void SMset_eeos(const char* s) { take(caps().eeos, s); }
void SMset_gon(const char* s) { take(caps().gon, s); }
void SMset_goff(const char* s) { take(caps().goff, s); }
void SMreset_gon() { caps().gon.clear(); }
void SMreset_goff() { caps().goff.clear(); }

void SMset_graph(const char* chars, int length) {
  // The defaults go in first so that a short list leaves no characters of an earlier definition:
  // with length 6, entries 0 to 5 are replaced and 6 to 11 read "|+++++".
  std::memcpy(caps().graph_ch, kSmDefaultBox, kSmBoxChars);
  for (int i = 0; i < length && i < kSmBoxChars; ++i) caps().graph_ch[i] = chars[i];
  caps().graphics_available = kAttrGraphics;
}

void SMget_graph(char* buffer, int n) {
  // Adds no terminating 0, and bytes of buffer past the twelfth stay untouched.
  for (int i = 0; i < n && i < kSmBoxChars; ++i) buffer[i] = caps().graph_ch[i];
}

void SMset_sup(const char* s) { take(caps().sup, s); }
void SMset_sdwn(const char* s) { take(caps().sdwn, s); }
void SMset_ron(const char* s) { take(caps().ron, s); }
void SMset_roff(const char* s) { take(caps().roff, s); }

void SMset_sregion(const char* format, int row_offset) {
  take(caps().sregion, format);
  caps().sr_roff = row_offset;
  // With no format the region is cleared and the offset stored, but the terminal type stays. A
  // template with neither prefix keeps it too, while a matching one replaces a type set earlier.
  if (!format) return;
  if (begins(format, "d400", "D400")) caps().terminal_type = kTermD400;
  else if (begins(format, "ampex", "AMPEX")) caps().terminal_type = kTermAmpex;
}

void SMset_begin(const char* s) { take(caps().begin, s); }
void SMset_finish(const char* s) { take(caps().finish, s); }
void SMset_curon(const char* s) { take(caps().curon, s); }
void SMset_curoff(const char* s) { take(caps().curoff, s); }
void SMset_bell(const char* s) { take(caps().bell, s); }
void SMset_avoid(const char* s) { take(caps().avoid, s); }
void SMset_cook_on(const char* s) { take(caps().cook_on, s); }
void SMset_cook_off(const char* s) { take(caps().cook_off, s); }
void SMset_wysebox(const char* s) { take(caps().wysebox, s); }
void SMset_wrap_mode(int mode) { caps().wrap_mode = mode; }
int SMget_wrap_mode() { return caps().wrap_mode; }

void SMset_attr(int k, const char* s) {
  // The index is the sum of the attribute bits, so reverse (1) with blink (4) is entry 5. An index
  // outside 0 to 15 is ignored.
  if (k >= 0 && k < 16) take(caps().attr[k], s);
}

void SMfree_attr() {
  // The single-attribute sequences in at_seq are kept.
  for (auto& a : caps().attr) a.clear();
}

void SMset_attr_seq(int slot, const char* s, int bit, int start) {
  if (slot < 0 || slot > 3) return;
  // The start and end calls for a slot share one bit field, so both must pass the same bit; the
  // later call wins.
  take(start ? caps().at_seq[slot].start : caps().at_seq[slot].end, s);
  caps().at_seq[slot].bit = bit;
}

int SMset_size(int n, int rows, int cols, const char* select) {
  // Checked before anything is written, so a refused size leaves the slot as it was; 0 rows marks
  // an undefined size.
  if (n < 0 || n >= kSmScreenSizes || rows < 1 || cols < 1) return -1;
  caps().sizes[n].rows = rows;
  caps().sizes[n].cols = cols;
  take(caps().sizes[n].seq, select);
  return 0;
}

void SM_SetTerminalType(int type) { caps().terminal_type = type; }
int SM_GetTerminalType() { return caps().terminal_type; }

void DoTerminalType(const char* text) {
  if (!text) return;
  // Sets only the client flag; the terminal type keeps its value.
  if (cb_strcmp(text, "gui") == 0) uGUI = 1;
  else if (cb_strcmp(text, "dg") == 0) SM_SetTerminalType(kTermDG);
  else if (cb_strcmp(text, "ibm3151") == 0) SM_SetTerminalType(kTermIBM3151);
  else if (cb_strcmp(text, "wyse50") == 0) SM_SetTerminalType(kTermWyse50);
  else if (cb_strcmp(text, "vt") == 0) SM_SetTerminalType(kTermVT);
}
