// The capability setters over the screen manager's present sequence store:
// what the manager already sends (moves, erases, begin and finish, cursor,
// bell) goes into that store; the rest is kept here for the manager's own
// setters to take over.
#include "screen/sm_setters.h"

#include "base/base_state.h"
#include "base/string_utils.h"
#include "screen/screen_manager.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kDefaultBox = "++++--|+++++";
constexpr int kBoxChars = 12;

std::string g_nextline;
std::string g_box = kDefaultBox;
bool g_graphics_available = false;
std::string g_sregion;
int g_sregion_offset = 1;
int g_wrap_mode = 1;
std::string g_attr[16];
std::string g_attr_seq[4][2];
int g_attr_bit[4] = {4, 8, 1, 2};
int g_terminal_type = 0;
int g_current_attribute = -1;

}  // namespace

void SMset_cuf(const char* s) { SMset_seq(SmSeq::kCuf, s); }
void SMset_cub(const char* s) { SMset_seq(SmSeq::kCub, s); }
void SMset_cuu(const char* s) { SMset_seq(SmSeq::kCuu, s); }
void SMset_cud(const char* s) { SMset_seq(SmSeq::kCud, s); }
void SMset_bol(const char* s) { SMset_seq(SmSeq::kBol, s); }
void SMset_nextline(const char* s) { g_nextline = s ? s : ""; }
void SMset_ersc(const char* s) { SMset_seq(SmSeq::kEraseScreen, s); }
void SMset_eeol(const char* s) { SMset_seq(SmSeq::kEraseLine, s); }
void SMset_eeos(const char* s) { SMset_seq(SmSeq::kEraseEos, s); }
void SMset_gon(const char* s) { SMset_seq(SmSeq::kGraphOn, s); }
void SMset_goff(const char* s) { SMset_seq(SmSeq::kGraphOff, s); }
void SMreset_gon() { SMset_seq(SmSeq::kGraphOn, ""); }
void SMreset_goff() { SMset_seq(SmSeq::kGraphOff, ""); }

void SMset_graph(const char* chars, int length) {
  g_box = kDefaultBox;
  for (int i = 0; i < length && i < kBoxChars; ++i) g_box[static_cast<std::size_t>(i)] = chars[i];
  g_graphics_available = true;
}

void SMget_graph(char* buffer, int n) {
  for (int i = 0; i < n && i < kBoxChars; ++i) buffer[i] = g_box[static_cast<std::size_t>(i)];
}

void SMset_sup(const char* s) { SMset_seq(SmSeq::kScrollUp, s); }
void SMset_sdwn(const char* s) { SMset_seq(SmSeq::kScrollDown, s); }
void SMset_ron(const char* s) { SMset_seq(SmSeq::kRollOn, s); }
void SMset_roff(const char* s) { SMset_seq(SmSeq::kRollOff, s); }

void SMset_sregion(const char* format, int row_offset) {
  g_sregion = format ? format : "";
  g_sregion_offset = row_offset;
}

void SMset_begin(const char* s) { SMset_seq(SmSeq::kBegin, s); }
void SMset_finish(const char* s) { SMset_seq(SmSeq::kFinish, s); }
void SMset_curon(const char* s) { SMset_seq(SmSeq::kCursorOn, s); }
void SMset_curoff(const char* s) { SMset_seq(SmSeq::kCursorOff, s); }
void SMset_bell(const char* s) { SMset_seq(SmSeq::kBell, s); }
void SMset_avoid(const char* s) { SMset_seq(SmSeq::kAvoid, s); }
void SMset_cook_on(const char* s) { SMset_seq(SmSeq::kCookOn, s); }
void SMset_cook_off(const char* s) { SMset_seq(SmSeq::kCookOff, s); }
void SMset_wysebox(const char* s) { SMset_seq(SmSeq::kWyseBox, s); }
void SMset_wrap_mode(int mode) { g_wrap_mode = mode; }
int SMget_wrap_mode() { return g_wrap_mode; }

void SMset_attr(int k, const char* s) {
  if (k >= 0 && k < 16) g_attr[k] = s ? s : "";
}

void SMset_attr_seq(int slot, const char* s, int bit, int start) {
  if (slot < 0 || slot > 3) return;
  g_attr_seq[slot][start ? 1 : 0] = s ? s : "";
  g_attr_bit[slot] = bit;
}

void SM_SetTerminalType(int type) { g_terminal_type = type; }
int SM_GetTerminalType() { return g_terminal_type; }

void DoTerminalType(const char* text) {
  if (!text) return;
  if (cb_strcmp(text, "gui") == 0) uGUI = 1;
  else if (cb_strcmp(text, "dg") == 0) SM_SetTerminalType(4);
  else if (cb_strcmp(text, "ibm3151") == 0) SM_SetTerminalType(5);
  else if (cb_strcmp(text, "wyse50") == 0) SM_SetTerminalType(3);
  else if (cb_strcmp(text, "vt") == 0) SM_SetTerminalType(6);
}

int SM_ChangeScreenSize(int n, int /*keep*/) { return n == 0 || n == 1 ? 0 : -1; }

int SM_GetCurrentAttribute() { return g_current_attribute; }
void SM_ChangeAttribute(int attribute) { g_current_attribute = attribute; }
